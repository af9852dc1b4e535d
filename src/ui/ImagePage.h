#pragma once
#include <QImage>
#include <array>

#include "text/Reporting.h"
#include "ui/Page.h"
#include "ui/WaitCursor.h"

class ICaptureImageStateMachine;
class QLabel;
class QProgressBar;
class QPushButton;

// The "Capture Image" tab: captures the unit's screen, draws the rows as they arrive, tells the
// time a capture takes at each line speed, and puts a finished picture on the clipboard.
class CImagePage final : public CPage, public CDisplayStatusClient<CImagePage> {
    Q_OBJECT

public:
    CImagePage(CModel& model, QWidget* parent = nullptr);
    ~CImagePage() override;

    void StartCapture();

    QPushButton* CaptureButton() const { return m_capture; }
    QLabel* Picture() const { return m_picture; }
    QLabel* EstimateLine(size_t index) const { return m_estimates[index]; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* TimeLeft() const { return m_timeLeft; }
    // The picture as last drawn (the placeholder before any capture).
    const QImage& ShownImage() const { return m_shown; }

    using CPage::GetHwnd;

protected:
    void OnPageShown() override;
    void OnPageHidden() override;
    LRESULT OnModelMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void OnCaptureFinished(DWORD result);
    void OnProgress();
    void DrawImage();
    bool CopyToClipboard();
    void UpdateButton();
    void ReleaseMachine();

    QPushButton* m_capture;
    QLabel* m_picture;
    std::array<QLabel*, 4> m_estimates{};
    QProgressBar* m_progress;
    QLabel* m_timeLeft;
    CWaitCursorE m_wait;
    ICaptureImageStateMachine* m_machine = nullptr;
    QImage m_shown;
    bool m_running = false;
};

// The placeholder shown before the first capture: 480 x 272, as the unit's screen.
QImage MakeCapturePlaceholder();

// The frame's File > Save As: saves the model's captured picture as a bitmap file, asking for
// the file with owner as the dialog's parent. Nothing happens while there is no picture.
void SaveCapturedImage(CModel& model, QWidget* owner);
