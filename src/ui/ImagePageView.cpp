/*
 * Paints a picture centred in a scroll area and repaints only the part that changed. The zoom and
 * the picture's size decide the layout; Scale and PictureRect derive the geometry from them each
 * time, and both RowsChanged and paintEvent use it, so the area marked dirty matches the area
 * drawn. After writing into the image in place, the caller has to report the rows, or they stay
 * unpainted.
 */
#include "ui/ImagePageView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <algorithm>
#include <cmath>

CImagePageView::CImagePageView(QWidget* parent) : QWidget(parent), m_area(new QScrollArea(parent)) {
    m_area->setAlignment(Qt::AlignCenter);
    m_area->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the view and becomes its parent.
    m_area->setWidget(this);
    // The view paints every pixel of the picture itself; the rest is the page's background.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    Relayout();
}

void CImagePageView::SetImage(const QImage& image) {
    const bool resized = image.size() != m_image.size();
    m_image = image;
    if (resized) Relayout();
    update();
}

void CImagePageView::SetZoom(CaptureZoom zoom) {
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    Relayout();
    update();
}

void CImagePageView::Relayout() {
    if (m_zoom == CaptureZoom::Fit) {
        m_area->setWidgetResizable(true);
        // Lifts the limits setFixedSize left behind; with them the view could not follow the
        // area's size.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        m_area->setWidgetResizable(false);
        const QSize size = m_image.size() * (m_zoom == CaptureZoom::Double ? 2 : 1);
        setFixedSize(size);
    }
}

double CImagePageView::Scale() const {
    if (m_image.isNull()) return 1.0;
    switch (m_zoom) {
        case CaptureZoom::Actual:
            return 1.0;
        case CaptureZoom::Double:
            return 2.0;
        case CaptureZoom::Fit:
            break;
    }
    // The smaller ratio keeps the whole picture visible: 480 x 272 in a 960 x 408 view gives
    // min(2, 1.5) = 1.5, drawn 720 x 408 with 120 pixels free on each side.
    return std::min(static_cast<double>(width()) / m_image.width(), static_cast<double>(height()) / m_image.height());
}

QRect CImagePageView::PictureRect() const {
    if (m_image.isNull()) return {};
    const double scale = Scale();
    const int w = static_cast<int>(std::lround(m_image.width() * scale));
    const int h = static_cast<int>(std::lround(m_image.height() * scale));
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void CImagePageView::RowsChanged(int top, int bottom) {
    if (m_image.isNull() || top >= bottom) return;
    const QRect picture = PictureRect();
    const double scale = Scale();
    // One row more on each side: a smoothed scaling reads its neighbours.
    const int y0 = picture.top() + static_cast<int>(std::floor((top - 1) * scale));
    // Rounded outwards: rows [10, 12) at scale 0.5 give 4 to 7 below the picture's top.
    const int y1 = picture.top() + static_cast<int>(std::ceil((bottom + 1) * scale));
    update(QRect(picture.left(), y0, picture.width(), y1 - y0).intersected(picture));
}

void CImagePageView::paintEvent(QPaintEvent* event) {
    if (m_image.isNull()) return;
    QPainter painter(this);
    const QRect picture = PictureRect();
    const double scale = Scale();
    const QRect dirty = event->rect().intersected(picture);
    if (dirty.isEmpty()) return;
    // Only the picture rows under the dirty part are scaled and drawn.
    const int sy0 = std::max(0, static_cast<int>(std::floor((dirty.top() - picture.top()) / scale)) - 1);
    // QRect's bottom() is the last row inside, hence the + 1 before scaling.
    const int sy1 =
        std::min(m_image.height(), static_cast<int>(std::ceil((dirty.bottom() + 1 - picture.top()) / scale)) + 1);
    const QRectF source(0, sy0, m_image.width(), sy1 - sy0);
    // Left unrounded, so a partial repaint puts each row where a full one does.
    const QRectF target(picture.left(), picture.top() + sy0 * scale, picture.width(), (sy1 - sy0) * scale);
    // The extra source rows reach past the dirty part; the clip keeps them from being drawn there.
    painter.setClipRect(dirty);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1.0);
    painter.drawImage(target, m_image, source);
}
