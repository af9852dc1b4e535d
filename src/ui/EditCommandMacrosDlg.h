/*
 * Declares a dialog that is a Qt window and a message receiver at once: the QDialog side holds the
 * edits, and the CWindow side gets the model's messages in OnMessage.
 */
#pragma once
#include <QDialog>
#include <array>

#include "frontend/CommandTester.h"
#include "platform/Window.h"

class CModel;
class QLineEdit;
class QPushButton;

// "Edit Macros": the sixteen macro captions and texts. Save stores them in the model (the
// settings keep them); Cancel stores nothing.
class CEditCommandMacrosDlg final : public QDialog, public CWindow {
    Q_OBJECT

public:
    CEditCommandMacrosDlg(CModel& model, QWidget* parent);
    ~CEditCommandMacrosDlg() override;

    QLineEdit* CaptionEdit(size_t index) const { return m_captions[index]; }
    QLineEdit* TextEdit(size_t index) const { return m_texts[index]; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* HelpButton() const { return m_help; }

    void Save();
    void ShowMacroHelp();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Unsubscribe();

    // Must outlive the dialog, whose destructor may still unsubscribe from it.
    CModel& m_model;
    // The same index in both arrays and in the model's values means the same macro.
    std::array<QLineEdit*, kMacroCount> m_captions{};
    std::array<QLineEdit*, kMacroCount> m_texts{};
    QPushButton* m_save;
    QPushButton* m_cancel;
    QPushButton* m_help;
    // True from just before the subscriptions until Unsubscribe.
    bool m_subscribed = false;
};
