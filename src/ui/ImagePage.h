#pragma once
#include <QImage>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "frontend/ImagePage.h"
#include "frontend/ServiceJob.h"
#include "model/Model.h"
#include "text/Reporting.h"
#include "ui/ImagePageView.h"
#include "ui/Page.h"
#include "ui/WaitCursor.h"

class ICaptureImageStateMachine;
class IFileDialogs;
class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// The "Capture Image" tab: captures the unit's screen, draws the rows as they arrive, tells the
// time a capture takes at each line speed, and puts a finished picture on the clipboard. A
// capture cut short says so, with its code, here and on the status line.
class CImagePage final : public CPage, public CDisplayStatusClient<CImagePage> {
    Q_OBJECT

public:
    // fileDialogs: where File > Save As asks for the file (not owned, outliving the page); the
    // system's file dialog when none is given.
    CImagePage(CModel& model, QWidget* parent = nullptr, IFileDialogs* fileDialogs = nullptr);
    ~CImagePage() override;

    void StartCapture();
    void CancelCapture();

    QPushButton* CaptureButton() const { return m_capture; }
    QPushButton* CancelButton() const { return m_cancel; }
    CImagePageView* View() const { return m_view; }
    QLabel* EstimateLine(size_t index) const { return m_estimates[index]; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* TimeLeft() const { return m_timeLeft; }
    // How the last capture ended when it was not complete; empty otherwise.
    QLabel* Outcome() const { return m_outcome; }
    QAction* ZoomAction(CaptureZoom zoom) const { return m_zoom[static_cast<size_t>(zoom)]; }
    // The picture as last drawn (the placeholder before any capture).
    const QImage& ShownImage() const { return m_view->Image(); }

    using CPage::GetHwnd;

protected:
    void OnPageShown() override;
    void OnPageHidden() override;
    LRESULT OnModelMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void OnCaptureFinished(const CResult& result);
    void OnProgress();
    // Draws what is new of the model's picture: a new picture as a whole, then the rows that
    // arrived since the last call.
    void DrawArrivedRows();
    bool CopyToClipboard();
    void UpdateButtons();
    void ResetProgress();
    // destroy: release the machine in the model too; a cancelled capture is left to end there.
    void ReleaseMachine(bool destroy = true);

    IFileDialogs& m_fileDialogs;
    QPushButton* m_capture;
    QPushButton* m_cancel;
    CImagePageView* m_view;
    QLabel* m_outcome;
    std::array<QLabel*, 4> m_estimates{};
    std::array<QAction*, 3> m_zoom{};
    QProgressBar* m_progress;
    QLabel* m_timeLeft;
    CWaitCursorE m_wait;
    ICaptureImageStateMachine* m_machine = nullptr;
    // The picture the view shows and how many of its rows (in file order) are drawn.
    std::weak_ptr<const std::vector<std::uint8_t>> m_drawnFile;
    DWORD m_drawnRows = 0;
    bool m_running = false;
    bool m_cancelling = false;  // cancelled, taking the rest of the picture
    bool m_newPicture = false;  // the running capture replaced the picture
    static constexpr DWORD kProgressShownMs = 250;
    DWORD m_lastProgressShown = 0;       // tick of the last status line and bar of a capture
    std::unique_ptr<CServiceJob> m_job;  // the running capture's service record
};

// The placeholder shown before the first capture: 480 x 272, as the unit's screen.
QImage MakeCapturePlaceholder();

// The PNG file of a drawn picture, through Qt's writer.
std::optional<std::vector<std::uint8_t>> EncodePng(const RgbImage& image);

// The frame's File > Save As: saves the model's captured picture as a bitmap or PNG file,
// asking for the file through `dialogs` with owner as the dialog's parent. Nothing happens while
// there is no picture.
void SaveCapturedImage(CModel& model, QWidget* owner, IFileDialogs& dialogs);
