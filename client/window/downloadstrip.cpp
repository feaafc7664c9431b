/*
 * Builds the rows under the pages, each following a download or offering a link that could not be
 * opened. The strip makes every row through addRow(), which first makes room and then connects the
 * row's signals and shows the strip; removeRow() hides it again with the last row. A row refreshes
 * its texts and buttons whenever its download reports a change. It never removes itself or opens
 * anything, but asks the strip by signal.
 */
#include "downloadstrip.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "byteunits.h"
#include "pagedownloads.h"

namespace {

// A student may fetch several handouts at once; older finished rows give
// way so that the strip never eats the lesson.
const int maxRows = 3;

QPushButton *rowButton(const QString &text, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    return button;
}

} // namespace

DownloadStrip::DownloadStrip(QWidget *parent)
    : QWidget(parent)
    , m_rows(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("downloadStrip"));
    // A QWidget subclass does not paint a style sheet's background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "QWidget#downloadStrip { background-color: #F5F7FA; border-top: 1px solid #DCDFE6; }"
        "QLabel { font: 12px \"Microsoft YaHei\"; color: #303133; }"
        "QLabel#downloadStatus { color: #606266; }"
        "QPushButton { font: 12px \"Microsoft YaHei\"; color: #2277FF; border: 1px solid transparent;"
        " border-radius: 3px; padding: 2px 8px; }"
        "QPushButton:hover { background-color: #E8F0FF; }"
        "QPushButton:focus { border: 1px solid #2277FF; }"));
    m_rows->setContentsMargins(8, 2, 8, 2);
    m_rows->setSpacing(0);
    hide();
}

void DownloadStrip::watch(PageDownloads *downloads)
{
    connect(downloads, &PageDownloads::added, this, &DownloadStrip::addDownload);
}

void DownloadStrip::open(const QString &path)
{
    // The path can be a file or a folder, as both of a row's open buttons end here.
    // fromLocalFile() keeps characters such as # part of the path instead of reading them as URL
    // syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void DownloadStrip::addDownload(PageDownload *download)
{
    // The title given here is only a start: follow() refreshes the row at once and sets the name
    // again.
    addRow(download->fileName())->follow(download);
}

void DownloadStrip::addLinkNotice(const QUrl &url)
{
    addRow(QStringLiteral("无法打开链接"))->showLink(url);
}

DownloadRow *DownloadStrip::addRow(const QString &title)
{
    // Must come before the new row exists: without a download yet, that row would itself count as
    // finished and could be dropped.
    dropOldRows();
    auto *row = new DownloadRow(title, this);
    connect(row, &DownloadRow::closeRequested, this, [this, row] { removeRow(row); });
    connect(row, &DownloadRow::openRequested, this, &DownloadStrip::open);
    m_rows->addWidget(row);
    show();
    return row;
}

void DownloadStrip::dropOldRows()
{
    QList<DownloadRow *> rows = findChildren<DownloadRow *>(QString(), Qt::FindDirectChildrenOnly);
    for (DownloadRow *row : rows) {
        if (rows.size() < maxRows)
            break;
        // A running download keeps its row, so with three of them running the strip still takes a
        // fourth.
        if (row->isFinished()) {
            rows.removeOne(row);
            removeRow(row);
        }
    }
}

void DownloadStrip::removeRow(QWidget *row)
{
    // Leaving the layout takes effect at once, while the deletion waits for the event loop, since
    // this can run inside a signal of the row itself. The count below therefore already excludes
    // the row.
    m_rows->removeWidget(row);
    row->hide();
    row->deleteLater();
    if (m_rows->count() == 0)
        hide();
}

DownloadRow::DownloadRow(const QString &fileName, QWidget *parent)
    : QWidget(parent)
    , m_name(new QLabel(this))
    , m_status(new QLabel(this))
    , m_cancel(rowButton(QStringLiteral("取消"), "downloadCancel", this))
    , m_open(rowButton(QStringLiteral("打开"), "downloadOpen", this))
    , m_showFolder(rowButton(QStringLiteral("打开文件夹"), "downloadShowFolder", this))
    , m_copy(rowButton(QStringLiteral("复制链接"), "linkCopy", this))
    , m_close(rowButton(QStringLiteral("×"), "downloadClose", this))
{
    setObjectName(QStringLiteral("downloadRow"));
    m_name->setObjectName(QStringLiteral("downloadName"));
    m_status->setObjectName(QStringLiteral("downloadStatus"));
    m_name->setText(fileName);
    m_name->setToolTip(fileName);
    m_name->setMaximumWidth(360);
    // The name comes from outside the client; as plain text, any markup in it is shown as it
    // stands.
    m_name->setTextFormat(Qt::PlainText);
    m_close->setAccessibleName(QStringLiteral("关闭"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    layout->addWidget(m_name);
    layout->addWidget(m_status);
    layout->addStretch(1);
    layout->addWidget(m_cancel);
    layout->addWidget(m_open);
    layout->addWidget(m_showFolder);
    layout->addWidget(m_copy);
    layout->addWidget(m_close);
    // The row starts with cancel and close only; refresh() or showLink() brings out the buttons
    // that fit.
    m_open->hide();
    m_showFolder->hide();
    m_copy->hide();
    connect(m_close, &QPushButton::clicked, this, [this] {
        // Called whatever state the download is in, so cancel() also reaches downloads that have
        // already ended.
        if (m_download)
            m_download->cancel();
        emit closeRequested();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_download)
            m_download->cancel();
    });
    connect(m_open, &QPushButton::clicked, this, [this] {
        // m_download is a QPointer and turns null when the download is deleted; the button then
        // does nothing.
        if (m_download && !m_download->filePath().isEmpty())
            emit openRequested(m_download->filePath());
    });
    connect(m_showFolder, &QPushButton::clicked, this, [this] {
        // Sends the folder through the same signal as the file: for /home/a/b.pdf it is /home/a.
        if (m_download && !m_download->filePath().isEmpty())
            emit openRequested(QFileInfo(m_download->filePath()).path());
    });
}

void DownloadRow::showLink(const QUrl &url)
{
    // The encoded form survives pasting as one piece: a space, for example, is copied as %20.
    const QString link = url.toString(QUrl::FullyEncoded);
    // arg() runs only once, so percent sequences inside the link are not taken for place markers.
    m_status->setText(QStringLiteral("没有可打开它的浏览器，请复制后在浏览器中打开：%1").arg(link));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setToolTip(link);
    m_cancel->hide();
    m_copy->show();
    // Each call adds a connection, so this is meant to run once for a row, as addLinkNotice()
    // does.
    connect(m_copy, &QPushButton::clicked, this, [link] { QGuiApplication::clipboard()->setText(link); });
}

void DownloadRow::follow(PageDownload *download)
{
    m_download = download;
    connect(download, &PageDownload::changed, this, &DownloadRow::refresh);
    // The download may have ended before the row began to follow it, and then no further change
    // would fill in the row.
    refresh();
}

bool DownloadRow::isFinished() const
{
    // True as well for a link notice, which never has a download, and for a row whose download has
    // been deleted.
    return !m_download || m_download->state() != PageDownload::State::Running;
}

void DownloadRow::refresh()
{
    if (!m_download)
        return;
    const PageDownload::State state = m_download->state();
    m_name->setText(m_download->fileName());
    m_name->setToolTip(m_download->fileName());
    switch (state) {
    case PageDownload::State::Running: {
        QString size = formatByteSize(m_download->receivedBytes());
        // Without a known total the row shows the received size alone.
        if (m_download->totalBytes() > 0)
            size += QStringLiteral(" / ") + formatByteSize(m_download->totalBytes());
        m_status->setText(QStringLiteral("正在下载 %1 · %2").arg(size, formatByteRate(m_download->bytesPerSecond())));
        break;
    }
    case PageDownload::State::Done:
        m_status->setText(QStringLiteral("已下载 · %1").arg(formatByteSize(m_download->receivedBytes())));
        break;
    case PageDownload::State::Failed:
        m_status->setText(m_download->failureText());
        break;
    case PageDownload::State::Cancelled:
        m_status->setText(QStringLiteral("已取消"));
        break;
    }
    // A failed or cancelled download is left with its status text and the close button.
    m_cancel->setVisible(state == PageDownload::State::Running);
    m_open->setVisible(state == PageDownload::State::Done);
    m_showFolder->setVisible(state == PageDownload::State::Done);
}
