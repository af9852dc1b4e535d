#include "ui/LoaderDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "platform/MessageLoop.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "ui/Help.h"
#include "ui/LogFont.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"
#include "ui/WaitCursor.h"

namespace {

// Caps values that do not fit an int: 3000000000 becomes 2147483647 instead of turning negative.
int ToProgressValue(DWORD value) { return static_cast<int>(std::min<DWORD>(value, INT_MAX)); }

const char* KindName(int kind) {
    if (kind == CModel::LOADER_SVGA) return "SVGA";
    if (kind == CModel::LOADER_FPGA) return "FPGA";
    return "MCU";
}

}  // namespace

CLoaderDlg::CLoaderDlg(CModel& model, int kind, int slot, QWidget* parent, HWND parentWindow)
    : QDialog(parent),
      m_log(new CRichEditCtrlContext(this)),
      m_progress(new QProgressBar(this)),
      m_rate(new QLabel(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setWindowTitle(ToQt(Format(IDS_SENDING_FIRMWARE, KindName(kind))));
    AddHelpShortcut(this, "Firmware.htm#Loading");
    setWindowModality(Qt::ApplicationModal);
    m_log->setReadOnly(true);
    m_log->setAccessibleName(QStringLiteral("Load log"));
    m_log->setFont(CreateLogFont());
    m_log->EnableSaveLog("J3 Firmware Load Log");
    // Long paths wrap: a log read sideways loses the start of every line.
    m_log->setLineWrapMode(QTextEdit::WidgetWidth);
    m_progress->setTextVisible(false);
    m_rate->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The log takes every extra pixel; the bar widens with the dialog and the button keeps to
    // the bottom-right corner.
    auto* bottom = new QHBoxLayout;
    auto* bar = new QVBoxLayout;
    bar->addWidget(m_progress);
    bar->addWidget(m_rate);
    bottom->addLayout(bar, 1);
    bottom->addWidget(m_cancel, 0, Qt::AlignRight | Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_log, 1);
    layout->addLayout(bottom);
    resize(640, 400);

    m_wait = std::make_unique<CWaitCursorE>(this, m_cancel);
    m_run = std::make_unique<CLoaderDialogRun>(model, kind, slot, *this, parentWindow);
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { m_run->CloseRequest(); });
    m_run->Initialize();
}

CLoaderDlg::~CLoaderDlg() {
    // The run releases its machine before the widgets it reports to go.
    m_run.reset();
    m_wait.reset();
}

int CLoaderDlg::Run() {
    m_result = 0;
    show();
    IMessageLoop* loop = GetMessageLoop();
    if (loop != nullptr) loop->RunUntil([this] { return m_run->HasEnded(); });
    // A loop that gave up before the end leaves nothing that could count as a success.
    if (!m_run->HasEnded()) m_result = 2;
    m_finishing = true;
    hide();
    m_finishing = false;
    return m_result;
}

int CLoaderDlg::WaitCount() const { return m_wait->WaitCount(); }

void CLoaderDlg::AppendLogLine(const std::string& line) { m_log->AppendLine(ToQt(line)); }

void CLoaderDlg::SetTitle(const std::string& title) { setWindowTitle(ToQt(title)); }

void CLoaderDlg::SetProgressRange(DWORD range) { m_progress->setRange(0, ToProgressValue(range)); }

void CLoaderDlg::SetProgressPosition(DWORD position) {
    m_progress->setValue(std::min(ToProgressValue(position), m_progress->maximum()));
}

void CLoaderDlg::SetRateText(const std::string& text) { m_rate->setText(ToQt(text)); }

void CLoaderDlg::SetButtonText(const std::string& text) { m_cancel->setText(ToQt(text)); }

void CLoaderDlg::BeginWait() { m_wait->BeginWait(); }

void CLoaderDlg::EndWait() { m_wait->EndWait(); }

void CLoaderDlg::EndDialog(int result) { m_result = result; }

void CLoaderDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) m_run->Shown();
}

void CLoaderDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) m_run->Hidden();
}

void CLoaderDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!m_finishing) m_run->CloseRequest();
}

void CLoaderDlg::reject() { m_run->CloseRequest(); }

namespace {

LoaderRunResult RunToOutcome(CLoaderDlg&& dialog) {
    const int end = dialog.Run();
    LoaderRunResult outcome = dialog.RunState().Outcome();
    outcome.end = end;
    return outcome;
}

}  // namespace

LoaderRunResult RunLoaderDialog(CModel& model, int kind, int slot, QWidget* parent, HWND parentWindow) {
    if (kind == CModel::LOADER_MCU) return RunToOutcome(CMcuLoaderDlg(model, parent, parentWindow));
    if (kind == CModel::LOADER_SVGA) return RunToOutcome(CSvgaLoaderDlg(model, parent, parentWindow));
    return RunToOutcome(CFpgaLoaderDlg(model, slot, parent, parentWindow));
}
