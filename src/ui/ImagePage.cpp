#include "ui/ImagePage.h"

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>
#include <span>

#include "frontend/ExitRequest.h"
#include "frontend/ImagePage.h"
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

// An RGB32 image's pixels, 0xFFRRGGBB each and rows without padding, as the drawing wants them.
std::span<std::uint32_t> PixelsOf(QImage& image) {
    return {reinterpret_cast<std::uint32_t*>(image.bits()), static_cast<size_t>(image.width()) * image.height()};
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

std::optional<std::vector<std::uint8_t>> EncodePng(const RgbImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !ToQImage(image).save(&buffer, "PNG")) return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void SaveCapturedImage(CModel& model, QWidget* owner, IFileDialogs& dialogs) {
    SaveCapturedImage(
        model, OwnerHandle(owner),
        [owner, &dialogs](const FileDialogRequest& request) { return dialogs.Ask(owner, request); }, EncodePng);
}

CImagePage::CImagePage(CModel& model, QWidget* parent, IFileDialogs* fileDialogs)
    : CPage(model, QStringLiteral("Capture Image"), "CaptureImage.htm", parent),
      m_fileDialogs(FileDialogsOr(fileDialogs)),
      m_capture(new QPushButton(QStringLiteral("&Capture Image"), this)),
      m_cancel(new QPushButton(QStringLiteral("C&ancel"), this)),
      m_view(new CImagePageView(this)),
      m_outcome(new QLabel(this)),
      m_progress(new QProgressBar(this)),
      m_timeLeft(new QLabel(this)),
      m_wait(this) {
    m_view->SetImage(MakeCapturePlaceholder());
    m_view->Area()->setMinimumSize(480, 272);
    m_view->setAccessibleName(QStringLiteral("Captured J3 screen"));
    m_view->Area()->setAccessibleName(m_view->accessibleName());
    m_capture->setDefault(true);
    m_capture->setToolTip(ToQt(LoadString(IDS_TIP_CAPTURE_IMAGE)));
    m_cancel->setToolTip(QStringLiteral("Stop the capture; the part received stays, marked incomplete"));
    m_outcome->setWordWrap(true);
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_outcome->setVisible(false);
    m_progress->setTextVisible(false);
    m_timeLeft->setMinimumWidth(m_timeLeft->fontMetrics().horizontalAdvance(QStringLiteral("00:00 left")));
    ResetProgress();

    auto* zoomGroup = new QActionGroup(this);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(new QLabel(QStringLiteral("Zoom:"), this));
    const struct {
        CaptureZoom zoom;
        const char* text;
        const char* tip;
    } zooms[] = {{CaptureZoom::Fit, "F&it", "Scale the picture to fit the page"},
                 {CaptureZoom::Actual, "&1:1", "One screen pixel to one pixel"},
                 {CaptureZoom::Double, "&2\u00D7", "Twice the size, to look at detail"}};
    for (const auto& z : zooms) {
        QAction* action = zoomGroup->addAction(QString::fromUtf8(z.text));
        // A tool button shows the icon text, which drops the mnemonic unless it is set itself.
        action->setIconText(action->text());
        action->setCheckable(true);
        action->setToolTip(QString::fromUtf8(z.tip));
        action->setChecked(z.zoom == CaptureZoom::Fit);
        connect(action, &QAction::triggered, this, [this, zoom = z.zoom] { m_view->SetZoom(zoom); });
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        zoomRow->addWidget(button);
        m_zoom[static_cast<size_t>(z.zoom)] = action;
    }
    zoomRow->addStretch(1);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_timeLeft);
    auto* estimates = new QVBoxLayout;
    estimates->addWidget(new QLabel(QStringLiteral("Capture Image time estimate:"), this));
    for (size_t i = 0; i < m_estimates.size(); ++i) {
        m_estimates[i] = new QLabel(QString::fromLatin1(kCaptureEstimates[i].text), this);
        m_estimates[i]->setEnabled(false);
        estimates->addWidget(m_estimates[i]);
    }
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_capture);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    auto* controls = new QHBoxLayout;
    controls->addLayout(buttons);
    controls->addSpacing(16);
    controls->addLayout(estimates);
    controls->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(zoomRow);
    layout->addWidget(m_view->Area(), 1);
    layout->addWidget(m_outcome);
    layout->addLayout(progressRow);
    layout->addLayout(controls);

    connect(m_capture, &QPushButton::clicked, this, [this] { StartCapture(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { CancelCapture(); });
    WatchWhileShown({&m_model.FirmwareStatus, &m_model.ProgressPosition, &m_model.MachineFinished, &m_model.PortSpeed,
                     &m_model.CapturedImage});
    UpdateButtons();
}

CImagePage::~CImagePage() { ReleaseMachine(); }

void CImagePage::ReleaseMachine(bool destroy) {
    if (m_machine == nullptr) return;
    ICaptureImageStateMachine* machine = m_machine;
    m_machine = nullptr;
    if (m_running) {
        m_running = false;
        m_cancelling = false;
        m_wait.EndWait();
    }
    // A capture left running when the page goes (the window closing, a signal): cut short.
    if (m_job) m_job->Finish(CancelResultNow());
    m_job.reset();
    // The model may have released it already for another task machine.
    if (destroy && m_model.m_pTaskMachine.get() == machine) machine->Release();
}

void CImagePage::OnPageShown() {
    // None while a capture left running by an earlier showing still takes its picture: the
    // page takes the next machine when that one ends.
    m_machine = m_model.CreateCaptureImageMachine();
    DrawArrivedRows();
    UpdateButtons();
    DisplayStatus(IDS_READY);
}

void CImagePage::OnPageHidden() {
    // The unit cannot be stopped: a capture under way is cancelled, but its machine stays in the
    // model's task slot and takes the rest of the picture, so the next job finds the line free.
    // The model releases it when the next task machine is made; until it ends, none can be.
    const bool running = m_running && m_machine != nullptr;
    if (running) m_machine->Cancel();
    ReleaseMachine(!running);
    ResetProgress();
    UpdateButtons();
}

void CImagePage::ResetProgress() {
    // An empty bar and no time before a capture: the progress values also serve the loaders.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_timeLeft->clear();
}

void CImagePage::UpdateButtons() {
    m_capture->setEnabled(m_machine != nullptr && !m_running && IsCaptureAvailable(m_model.FirmwareStatus.Get()));
    m_cancel->setEnabled(m_running && !m_cancelling);
}

void CImagePage::StartCapture() {
    if (m_machine == nullptr || m_running) return;
    m_running = true;
    m_newPicture = false;
    m_lastProgressShown = GetTickCount() - kProgressShownMs;
    m_outcome->clear();
    m_outcome->setVisible(false);
    ResetProgress();
    UpdateButtons();
    m_wait.BeginWait();
    m_job = std::make_unique<CServiceJob>(m_model, "capture");
    if (!m_machine->Start()) {
        m_job.reset();
        m_running = false;
        m_wait.EndWait();
        UpdateButtons();
    }
}

void CImagePage::CancelCapture() {
    if (m_machine == nullptr || !m_running || m_cancelling || !m_machine->Cancel()) return;
    // The run goes on until the unit has sent the rest: say so, and how long it takes.
    m_cancelling = true;
    UpdateButtons();
    const std::string line = CaptureCancellingStatus(m_model);
    DisplayStatus(line);
    m_outcome->setText(ToQt(line));
    m_outcome->setVisible(true);
}

LRESULT CImagePage::OnModelMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && wParam == ID_FILE_SAVE_AS) {
        // The frame's File > Save As.
        SaveCapturedImage(m_model, window(), m_fileDialogs);
    } else if (msg == m_model.FirmwareStatus.m_message) {
        UpdateButtons();
    } else if (msg == m_model.ProgressPosition.m_message) {
        if (m_running)
            OnProgress();
        else if (m_machine == nullptr)
            DrawArrivedRows();  // a capture left running by an earlier showing
    } else if (msg == m_model.CapturedImage.m_message) {
        if (m_running && m_model.CapturedImage.Get()) m_newPicture = true;
        DrawArrivedRows();
    } else if (msg == m_model.MachineFinished.m_message) {
        if (m_running) {
            OnCaptureFinished(m_model.GetLastMachineResult());
        } else if (m_machine == nullptr) {
            DrawArrivedRows();
            m_machine = m_model.CreateCaptureImageMachine();
            UpdateButtons();
        }
    } else if (msg == m_model.PortSpeed.m_message) {
        for (size_t i = 0; i < m_estimates.size(); ++i)
            m_estimates[i]->setEnabled(IsEstimateEnabled(i, m_model.m_port.GetSpeed()));
    }
    return 0;
}

void CImagePage::OnProgress() {
    const DWORD position = m_model.ProgressPosition.Get();
    const DWORD range = m_model.ProgressRange.Get();
    // A step comes every 512 bytes (7 a second at 38400 bit/s); the lines are read a few times a
    // second at most, and each redraw of the status bar costs more than the rows drawn.
    const DWORD now = GetTickCount();
    const bool due = position >= range || now - m_lastProgressShown >= kProgressShownMs;
    if (std::optional<std::string> line = due ? CaptureProgressStatus(position, range) : std::nullopt) {
        m_lastProgressShown = now;
        if (!m_cancelling) DisplayStatus(*line);  // the cancel's line stays until the end
        if (m_progress->maximum() != static_cast<int>(range)) m_progress->setRange(0, static_cast<int>(range));
        m_progress->setValue(static_cast<int>(position < range ? position : range));
        m_timeLeft->setText(ToQt(
            FormatTimeLeft(CaptureSecondsLeft(range > position ? range - position : 0, m_model.m_port.GetSpeed()))));
    }
    DrawArrivedRows();
}

void CImagePage::DrawArrivedRows() {
    const BitmapFile image = m_model.CapturedImage.Get();
    if (!image) return;
    const std::optional<BitmapLayout> layout = ReadBitmapLayout(*image);
    if (!layout) return;
    const DWORD rows = CompleteBitmapRows(*layout, m_model.m_capturedImageBytes);
    if (m_drawnFile.lock() != image) {
        // Another picture: drawn whole, the rows not yet received in the table's first colour.
        QImage fresh(static_cast<int>(layout->width), static_cast<int>(layout->height), QImage::Format_RGB32);
        RenderBitmapRows(*image, *layout, 0, layout->height, PixelsOf(fresh));
        m_view->SetImage(fresh);
        m_drawnFile = image;
        m_drawnRows = rows;
        return;
    }
    if (rows <= m_drawnRows) return;
    QImage& shown = m_view->ImageToDrawInto();
    RenderBitmapRows(*image, *layout, m_drawnRows, rows, PixelsOf(shown));
    const int height = static_cast<int>(layout->height);
    const int from = static_cast<int>(m_drawnRows), to = static_cast<int>(rows);
    if (layout->bottomUp)
        m_view->RowsChanged(height - to, height - from);
    else
        m_view->RowsChanged(from, to);
    m_drawnRows = rows;
}

bool CImagePage::CopyToClipboard() {
    const BitmapFile image = m_model.CapturedImage.Get();
    if (!image) return false;
    // The clipboard holds the picture itself; Qt offers it as PNG and BMP to whoever pastes.
    const std::optional<RgbImage> drawn = RenderBitmapFile(*image);
    if (!drawn) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->setImage(ToQImage(*drawn));
    const QMimeData* data = clipboard->mimeData();
    return data != nullptr && data->hasImage();
}

void CImagePage::OnCaptureFinished(const CResult& result) {
    m_running = false;
    m_cancelling = false;
    // A picture cut short is no success, whatever the machine said.
    if (m_job)
        m_job->Finish(result.Succeeded() && !IsCapturedImageComplete(m_model) ? CResult::Program(J3_E_BITMAP_INCOMPLETE)
                                                                              : result);
    m_job.reset();
    DrawArrivedRows();
    const bool copied = ShouldCopyCapture(result, m_model) && CopyToClipboard();
    const CaptureEnd end = JudgeCaptureEnd(result, m_model, m_newPicture, copied);
    DisplayStatus(end.statusLine);
    m_outcome->setText(ToQt(end.pageLine));
    m_outcome->setVisible(!end.pageLine.empty());
    m_timeLeft->clear();
    UpdateButtons();
    m_wait.EndWait();
}
