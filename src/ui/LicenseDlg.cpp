#include "ui/LicenseDlg.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QVBoxLayout>

#include "files/RtfReader.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"

CLicenseDlg::CLicenseDlg(QWidget* owner, const QString& resource)
    : QDialog(owner), m_text(new CRichEditCtrlContext(this)) {
    setWindowTitle(QStringLiteral("Ulvanter J3 Utility License Agreement"));
    m_text->setAccessibleName(QStringLiteral("License agreement"));
    // A missing document leaves the view empty.
    QString html;
    QFile file(resource);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray data = file.readAll();
        const RtfDocument doc = ReadRtf(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
        if (doc.isRtf) html = ToQt(doc.html);
    }
    m_text->ShowDocument(html);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(buttons);
    resize(620, 520);
}
