#include "ui/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

#include "ui/QtText.h"

namespace {

class CSystemFileDialogs final : public IFileDialogs {
protected:
    FileDialogAnswer Show(QWidget* parent, const FileDialogRequest& request) override;
};

FileDialogAnswer CSystemFileDialogs::Show(QWidget* parent, const FileDialogRequest& request) {
    const bool save = request.kind == FileDialogRequest::Kind::Save;
    QFileDialog dialog(parent);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (request.kind == FileDialogRequest::Kind::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    }
    QStringList filters;
    for (const FileDialogFilter& filter : request.filters) filters << ToQt(filter.label);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(ToQt(request.defaultSuffix));
    // A bare name gets the suffix of the filter chosen ("*.png" gives ".png"), not the first one's.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &request](const QString& label) {
        for (const FileDialogFilter& filter : request.filters) {
            const std::string& pattern = filter.pattern;
            if (ToQt(filter.label) == label && pattern.rfind("*.", 0) == 0 &&
                pattern.find_first_of("*?; ", 2) == std::string::npos)
                dialog.setDefaultSuffix(ToQt(pattern.substr(2)));
        }
    });
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!request.folder.empty()) dialog.setDirectory(ToQt(request.folder));
    if (!request.fileName.empty()) dialog.selectFile(ToQt(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return {FileDialogAnswer::Outcome::Chosen, FromQt(dialog.selectedFiles().front())};
}

}  // namespace

IFileDialogs& SystemFileDialogs() {
    static CSystemFileDialogs dialogs;  // no state: one serves every window
    return dialogs;
}
