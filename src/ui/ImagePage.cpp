/*
 * Runs a screen capture from a tab page and shows the picture while it grows. The machine is
 * obtained from the model when the page is shown and given back when it is hidden or destroyed.
 * Once started, progress and completion come back as model messages through OnModelMessage, which
 * updates the bar, the remaining time and the picture. m_running spans a capture and pairs its
 * BeginWait with an EndWait, whether it ends by a failed start, a finish message or leaving the
 * page.
 */
#include "ui/ImagePage.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "frontend/CapturePage.h"
#include "machines/CaptureImageStateMachine.h"
#include "text/StringTable.h"
#include "ui/FileDialogs.h"
#include "ui/FrameCommands.h"
#include "ui/OwnerHandle.h"
#include "ui/QtText.h"

namespace {

// Row y starts at pixel y * width in the source, so with a width of 480 row 2 starts at pixel 960.
// The values are copied unchanged, so they must already have the 32-bit layout of Format_RGB32.
QImage ToQImage(const RgbImage& image) {
    QImage out(static_cast<int>(image.width), static_cast<int>(image.height), QImage::Format_RGB32);
    for (DWORD y = 0; y < image.height; ++y)
        std::memcpy(out.scanLine(static_cast<int>(y)), &image.pixels[static_cast<size_t>(y) * image.width],
                    image.width * sizeof(std::uint32_t));
    return out;
}

}  // namespace

QImage MakeCapturePlaceholder() {
    QImage image(480, 272, QImage::Format_RGB32);
    image.fill(QColor(0x40, 0x40, 0x48));
    QPainter painter(&image);
    painter.setPen(QColor(0x90, 0x90, 0x98));
    // A one-pixel outline reaches one pixel past the given size, so 479 x 271 frames the full 480
    // x 272 image.
    painter.drawRect(0, 0, 479, 271);
    QFont font = painter.font();
    font.setPointSize(14);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("J3 screen\n480 x 272"));
    return image;
}

// Supplies the Qt side for the overload that works with a window handle: the owner's handle and a
// callback that asks for the file.
void SaveCapturedImage(CModel& model, QWidget* owner) {
    SaveCapturedImage(model, OwnerHandle(owner),
                      [owner](const FileDialogRequest& request) { return AskFileDialog(owner, request); });
}

CImagePage::CImagePage(CModel& model, QWidget* parent)
    : CPage(model, QStringLiteral("Capture Image"), std::string(), parent),
      m_capture(new QPushButton(QStringLiteral("Capture Image"), this)),
      m_picture(new QLabel(this)),
      m_progress(new QProgressBar(this)),
      m_timeLeft(new QLabel(this)),
      m_wait(this) {
    m_shown = MakeCapturePlaceholder();
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setPixmap(QPixmap::fromImage(m_shown));
    m_picture->setMinimumSize(480, 272);
    m_capture->setDefault(true);
    m_capture->setToolTip(ToQt(LoadString(IDS_TIP_CAPTURE_IMAGE)));
    // A range of 0 to 1 shows an empty bar; 0 to 0 would make Qt show its busy animation.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    // Reserves room for the text, so the bar beside it does not change length when the time
    // appears or is cleared.
    m_timeLeft->setMinimumWidth(m_timeLeft->fontMetrics().horizontalAdvance(QStringLiteral("00:00 left")));

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_timeLeft);
    auto* estimates = new QVBoxLayout;
    estimates->addWidget(new QLabel(QStringLiteral("Capture Image time estimate:"), this));
    // Label i belongs to entry i of kCaptureEstimates, which needs at least as many entries as
    // this array. The labels stay grey until a PortSpeed message sets them.
    for (size_t i = 0; i < m_estimates.size(); ++i) {
        m_estimates[i] = new QLabel(QString::fromLatin1(kCaptureEstimates[i].text), this);
        m_estimates[i]->setEnabled(false);
        estimates->addWidget(m_estimates[i]);
    }
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_capture, 0, Qt::AlignTop);
    controls->addSpacing(16);
    controls->addLayout(estimates);
    controls->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_picture, 1);
    layout->addLayout(progressRow);
    layout->addLayout(controls);

    connect(m_capture, &QPushButton::clicked, this, [this] { StartCapture(); });
    // These four values match the branches of OnModelMessage. ProgressRange and CapturedImage are
    // not listed; they are read when a position or finish message arrives.
    WatchWhileShown({&m_model.FirmwareStatus, &m_model.ProgressPosition, &m_model.MachineFinished, &m_model.PortSpeed});
    UpdateButton();
}

CImagePage::~CImagePage() { ReleaseMachine(); }

// Can be called repeatedly: the pointer is cleared at the start, so a second call returns at once.
void CImagePage::ReleaseMachine() {
    if (m_machine == nullptr) return;
    ICaptureImageStateMachine* machine = m_machine;
    m_machine = nullptr;
    // With m_running cleared, a late finish message is ignored, so the wait of an abandoned
    // capture has to end here.
    if (m_running) {
        m_running = false;
        m_wait.EndWait();
    }
    // The model may have released it already for another task machine.
    if (m_model.m_pTaskMachine.get() == machine) machine->Release();
}

void CImagePage::OnPageShown() {
    m_machine = m_model.CreateCaptureImageMachine();
    UpdateButton();
    DisplayStatus(IDS_READY);
}

// The picture stays as last drawn; only the machine, the bar and the time are reset.
void CImagePage::OnPageHidden() {
    ReleaseMachine();
    m_progress->setValue(0);
    m_timeLeft->clear();
}

void CImagePage::UpdateButton() {
    m_capture->setEnabled(!m_running && IsCaptureAvailable(m_model.FirmwareStatus.m_value));
}

void CImagePage::StartCapture() {
    // This method is public, so it can be called before the page was shown, when there is no
    // machine, or during a capture.
    if (m_machine == nullptr || m_running) return;
    m_capture->setEnabled(false);
    // Set before Start(), because OnModelMessage drops a finish message that arrives while this is
    // false.
    m_running = true;
    m_wait.BeginWait();
    if (!m_machine->Start()) {
        m_running = false;
        m_wait.EndWait();
        UpdateButton();
    }
}

LRESULT CImagePage::OnModelMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && wParam == ID_FILE_SAVE_AS) {
        // The frame's File > Save As.
        SaveCapturedImage(m_model, window());
    } else if (msg == m_model.FirmwareStatus.m_message) {
        UpdateButton();
    } else if (msg == m_model.ProgressPosition.m_message) {
        OnProgress();
    } else if (msg == m_model.MachineFinished.m_message) {
        // A finish message that arrives while this page has no capture running is ignored. wParam
        // carries the result.
        if (m_running) OnCaptureFinished(static_cast<DWORD>(wParam));
    } else if (msg == m_model.PortSpeed.m_message) {
        for (size_t i = 0; i < m_estimates.size(); ++i)
            m_estimates[i]->setEnabled(IsEstimateEnabled(i, m_model.m_port.GetSpeed()));
    }
    return 0;
}

void CImagePage::OnProgress() {
    const DWORD position = m_model.ProgressPosition.m_value;
    const DWORD range = m_model.ProgressRange.m_value;
    // Without a status line the bar and time stay as they are, but the picture is still redrawn
    // below.
    if (const std::optional<std::string> line = CaptureProgressStatus(position, range)) {
        DisplayStatus(*line);
        m_progress->setRange(0, static_cast<int>(range));
        // The position is capped because QProgressBar ignores a value above its range. With
        // position 130 and range 100 the bar shows 100, and the time is worked out from 0, as the
        // unsigned difference would wrap to a huge number.
        m_progress->setValue(static_cast<int>(position < range ? position : range));
        m_timeLeft->setText(ToQt(
            FormatTimeLeft(CaptureSecondsLeft(range > position ? range - position : 0, m_model.m_port.GetSpeed()))));
    }
    DrawImage();
}

// With no image, or one that cannot be rendered, the previous picture stays on screen.
void CImagePage::DrawImage() {
    const BitmapFile image = m_model.CapturedImage.m_value;
    if (!image) return;
    const std::optional<RgbImage> drawn = RenderBitmapFile(*image);
    if (!drawn) return;
    m_shown = ToQImage(*drawn);
    m_picture->setPixmap(QPixmap::fromImage(m_shown));
}

// Renders from the model again instead of using m_shown, which may be older than the finished
// image.
bool CImagePage::CopyToClipboard() {
    const BitmapFile image = m_model.CapturedImage.m_value;
    if (!image) return false;
    // The clipboard holds the picture itself; Qt offers it as PNG and BMP to whoever pastes.
    const std::optional<RgbImage> drawn = RenderBitmapFile(*image);
    if (!drawn) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->setImage(ToQImage(*drawn));
    // setImage reports no result, so the clipboard is read back to learn whether the picture
    // arrived.
    const QMimeData* data = clipboard->mimeData();
    return data != nullptr && data->hasImage();
}

// m_running is cleared first so that UpdateButton can enable the button; the wait ends last so
// that it also covers the clipboard copy.
void CImagePage::OnCaptureFinished(DWORD result) {
    m_running = false;
    const bool haveImage = static_cast<bool>(m_model.CapturedImage.m_value);
    // The clipboard is left untouched unless ShouldCopyCapture agrees to this result.
    const bool copied = ShouldCopyCapture(result, haveImage) && CopyToClipboard();
    DisplayStatus(CaptureFinishedStatusId(result, haveImage, copied));
    m_timeLeft->clear();
    UpdateButton();
    m_wait.EndWait();
}
