#pragma once
#include <string>

#include "platform/Types.h"

constexpr UINT MB_OK = 0x00;
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_YESNOCANCEL = 0x03;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
// The second button (No of Yes/No) is the default: the safe answer to a risky question.
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Where message boxes go: a QMessageBox on the desktop, stderr in the CLI, a script in tests.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual int Show(HWND owner, const std::string& text, const std::string& caption, UINT style) = 0;
    // True when no one reads the boxes: the answers follow a rule (the command line's --yes), so
    // a question asked again only gets the same answer again.
    virtual bool AnswersWithoutAsking() const { return false; }
    // Ends the newest box open for owner as if the user had given answer (a signal that ends the
    // program answers the question of a running job); nothing when none is open.
    virtual void Answer(HWND /*owner*/, int /*answer*/) {}
};

// Installed by the program; without one, boxes are printed to stderr and answered No/OK.
void SetMessageBoxHandler(IMessageBox* handler);
IMessageBox* GetMessageBoxHandler();
int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style);
// Whether the boxes shown now are answered without anyone reading them (so with none installed).
bool MessageBoxesAnswerWithoutAsking();
// Answers the box open for owner through the installed handler.
void AnswerMessageBox(HWND owner, int answer);

// Prints to stderr; answers Yes/OK when told to, otherwise No/OK/Cancel.
class CConsoleMessageBox final : public IMessageBox {
public:
    explicit CConsoleMessageBox(bool answerYes = false) : m_answerYes(answerYes) {}
    int Show(HWND owner, const std::string& text, const std::string& caption, UINT style) override;
    bool AnswersWithoutAsking() const override { return true; }

private:
    bool m_answerYes;
};
