#pragma once
#include <QDialog>

class CRichEditCtrlContext;

// "Ulvanter J3 Utility License Agreement": the licence document compiled into the program as
// rich text, read-only, resizable. Modal over the About dialog.
class CLicenseDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLicenseDlg(QWidget* owner = nullptr, const QString& resource = QStringLiteral(":/help/License.rtf"));
    CRichEditCtrlContext* Text() const { return m_text; }

private:
    CRichEditCtrlContext* m_text;
};
