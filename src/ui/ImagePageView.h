#pragma once
#include <QImage>
#include <QWidget>

class QScrollArea;

// How the Capture Image page shows the picture.
enum class CaptureZoom { Fit, Actual, Double };

// The captured picture, scaled to fit the page or drawn at 1:1 or 2x in a scroll area. Rows
// that arrived are repainted on their own: a capture changes one row or two at a time.
class CImagePageView final : public QWidget {
    Q_OBJECT

public:
    explicit CImagePageView(QWidget* parent = nullptr);

    // The scroll area that holds the view: put it in the page's layout.
    QScrollArea* Area() const { return m_area; }

    // The picture changed as a whole (a new size, or another picture).
    void SetImage(const QImage& image);
    // Rows [top, bottom) of the image shown were drawn anew; only they are painted again.
    void RowsChanged(int top, int bottom);
    const QImage& Image() const { return m_image; }
    // Writes into the image shown in place (RowsChanged tells the view what changed).
    QImage& ImageToDrawInto() { return m_image; }

    void SetZoom(CaptureZoom zoom);
    CaptureZoom Zoom() const { return m_zoom; }
    // The rectangle of the view the picture takes, at the current zoom.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double Scale() const;
    void Relayout();

    QScrollArea* m_area;
    QImage m_image;
    CaptureZoom m_zoom = CaptureZoom::Fit;
};
