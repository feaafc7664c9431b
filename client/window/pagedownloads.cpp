#include "pagedownloads.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>

#include "bridgepage.h"
#include "byteunits.h"
#include "weborigin.h"
#include "windowlog.h"

namespace {

const char partSuffix[] = ".part";
// The engine's own file while it writes, renamed to ours when it is done.
const char engineSuffix[] = ".download";
// Names stay well inside the 255 bytes a Linux file system allows, with
// room for " (99)" and ".part".
const int maxNameBytes = 200;
const qint64 speedWindowMs = 1000;

QString noSpaceText()
{
    return QStringLiteral("磁盘空间不足，文件未保存");
}

// What the page suggests, made a plain name in one folder: no separators,
// no control characters, not hidden.
QString plainName(const QString &suggested)
{
    QString name;
    for (const QChar c : suggested) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            name.clear();
        else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            name.append(c);
    }
    while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front().isSpace()))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back().isSpace()))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("download");
    const QFileInfo info(name);
    QString base = info.suffix().isEmpty() ? name : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    while (!base.isEmpty() && (base + suffix).toUtf8().size() > maxNameBytes)
        base.chop(1);
    return base.isEmpty() ? QStringLiteral("download") + suffix : base + suffix;
}

QString failureFor(QWebEngineDownloadItem::DownloadInterruptReason reason)
{
    // By the engine's ranges: its newer reasons (a length mismatch, say)
    // carry numbers that the enum does not name.
    const int code = int(reason);
    // 38: the body ended before its length, a cut line more often than not;
    // and the engine gives up its own retries of one as "cancelled".
    const int lengthMismatch = 38;
    if (reason == QWebEngineDownloadItem::UserCanceled)
        return QStringLiteral("网络中断，下载未完成");
    if (reason == QWebEngineDownloadItem::FileNoSpace || reason == QWebEngineDownloadItem::FileTooLarge)
        return noSpaceText();
    if ((code >= 20 && code < 30) || code == lengthMismatch)
        return QStringLiteral("网络中断，下载未完成");
    if (code >= 30 && code < 40)
        return QStringLiteral("服务器未能提供此文件");
    return QStringLiteral("无法保存到下载文件夹");
}

} // namespace

PageDownload::PageDownload(QWebEngineDownloadItem *item, const QString &folder, const QString &fileName,
                           PageDownloads *owner)
    : QObject(owner)
    , m_item(item)
    , m_owner(owner)
    , m_folder(folder)
    , m_fileName(fileName)
    , m_state(State::Running)
    , m_received(0)
    , m_total(item->totalBytes())
    , m_speed(0)
    , m_spaceCheckedAt(-1)
{
    m_clock.start();
    adopt(item);
}

void PageDownload::adopt(QWebEngineDownloadItem *item)
{
    if (m_item && m_item != item) {
        disconnect(m_item, nullptr, this, nullptr);
        m_earlierItems.append(m_item);
    }
    m_item = item;
    connect(item, &QWebEngineDownloadItem::downloadProgress, this, &PageDownload::onProgress, Qt::UniqueConnection);
    connect(item, &QWebEngineDownloadItem::finished, this, &PageDownload::onFinished, Qt::UniqueConnection);
    // An item the engine gave up on after its own retries ends with a state
    // change and no finished().
    connect(item, &QWebEngineDownloadItem::stateChanged, this, [this](QWebEngineDownloadItem::DownloadState state) {
        if (state != QWebEngineDownloadItem::DownloadInProgress && state != QWebEngineDownloadItem::DownloadRequested)
            onFinished();
    });
}

PageDownload::~PageDownload()
{
    // A download still under way when the window goes leaves nothing.
    if (m_state == State::Running && m_item) {
        disconnect(m_item, nullptr, this, nullptr);
        m_item->cancel();
    }
    if (m_state == State::Running)
        removePart();
    m_owner->release(QDir(m_folder).filePath(m_fileName));
}

QString PageDownload::filePath() const
{
    return m_state == State::Done ? QDir(m_folder).filePath(m_fileName) : QString();
}

QString PageDownload::partPath() const
{
    return QDir(m_folder).filePath(m_fileName + QLatin1String(partSuffix));
}

void PageDownload::cancel()
{
    if (m_state != State::Running)
        return;
    m_state = State::Cancelled;
    if (m_item) {
        disconnect(m_item, nullptr, this, nullptr);
        m_item->cancel();
    }
    removePart();
    m_owner->release(QDir(m_folder).filePath(m_fileName));
    qCDebug(lcWindow) << "download cancelled:" << m_fileName;
    releaseItems();
    emit changed();
}

void PageDownload::releaseItems()
{
    // Every try of a resumed download left an item of the same id in the
    // profile; letting them all go once the download is over, while the
    // profile is whole, spares the profile's teardown a pile of them.
    if (m_item)
        disconnect(m_item, nullptr, this, nullptr);
    m_earlierItems.append(m_item);
    for (const QPointer<QWebEngineDownloadItem> &item : qAsConst(m_earlierItems)) {
        if (item)
            item->deleteLater();
    }
    m_earlierItems.clear();
    m_item = nullptr;
}

void PageDownload::onProgress(qint64 received, qint64 total)
{
    m_received = received;
    m_total = total > 0 ? total : -1;
    const qint64 now = m_clock.elapsed();
    m_samples.append({now, received});
    while (m_samples.size() > 2 && now - m_samples.at(1).first >= speedWindowMs)
        m_samples.removeFirst();
    const qint64 span = now - m_samples.first().first;
    if (span > 0)
        m_speed = double(received - m_samples.first().second) * 1000.0 / double(span);
    qint64 available = 0;
    if (!roomForTheRest(&available)) {
        qCDebug(lcWindow) << "download stopped, not enough space for the rest:" << m_fileName << "needs"
                          << m_total - m_received << "free" << available << "in" << m_folder;
        if (m_item) {
            disconnect(m_item, nullptr, this, nullptr);
            m_item->cancel();
        }
        fail(QStringLiteral("%1（需要 %2，可用 %3）")
                 .arg(noSpaceText(), formatByteSize(m_total - m_received), formatByteSize(available)));
        return;
    }
    emit changed();
}

bool PageDownload::roomForTheRest(qint64 *available)
{
    // Once a second at most: the rest of a file of known length must fit.
    const qint64 now = m_clock.elapsed();
    if (m_total <= 0 || (m_spaceCheckedAt >= 0 && now - m_spaceCheckedAt < speedWindowMs))
        return true;
    m_spaceCheckedAt = now;
    const QStorageInfo storage(m_folder);
    *available = storage.bytesAvailable();
    return !storage.isValid() || m_total - m_received <= *available;
}

void PageDownload::onFinished()
{
    if (!m_item || m_state != State::Running)
        return;
    switch (m_item->state()) {
    case QWebEngineDownloadItem::DownloadCompleted:
        m_received = m_item->receivedBytes();
        finishWhole();
        break;
    case QWebEngineDownloadItem::DownloadCancelled:
        // Not by the student: cancel() lets go of the item first.
        qCDebug(lcWindow) << "download failed:" << m_fileName << "cancelled by the engine";
        fail(failureFor(QWebEngineDownloadItem::NetworkFailed));
        break;
    default:
        qCDebug(lcWindow) << "download failed:" << m_fileName << "reason:" << m_item->interruptReasonString();
        fail(failureFor(m_item->interruptReason()));
        break;
    }
}

void PageDownload::finishWhole()
{
    const QString part = partPath();
    const QString wanted = QDir(m_folder).filePath(m_fileName);
    m_owner->release(wanted);
    // Another file may have taken the name meanwhile; it is never replaced.
    QString name = m_fileName;
    if (QFileInfo::exists(wanted))
        name = m_owner->freeName(m_folder, m_fileName);
    if (!QFile::rename(part, QDir(m_folder).filePath(name))) {
        qCDebug(lcWindow) << "download: cannot name the complete file" << name << "in" << m_folder;
        fail(QStringLiteral("无法保存到下载文件夹"));
        return;
    }
    m_fileName = name;
    m_state = State::Done;
    qCDebug(lcWindow) << "download saved:" << QDir(m_folder).filePath(name) << "bytes:" << m_received;
    releaseItems();
    emit changed();
}

void PageDownload::fail(const QString &text)
{
    // An interrupted item would wait for a resume that never comes: the
    // engine lets go of it and of its file.
    if (m_item) {
        disconnect(m_item, nullptr, this, nullptr);
        if (m_item->state() == QWebEngineDownloadItem::DownloadInterrupted)
            m_item->cancel();
    }
    m_state = State::Failed;
    m_failureText = text;
    removePart();
    m_owner->release(QDir(m_folder).filePath(m_fileName));
    releaseItems();
    emit changed();
}

void PageDownload::removePart()
{
    // Ours, and the one the engine writes into before it names ours; never
    // a link put in their place.
    const QString part = partPath();
    for (const QString &path : {part, part + QLatin1String(engineSuffix)}) {
        const QFileInfo info(path);
        if (info.exists() && !info.isSymLink() && info.isFile())
            QFile::remove(path);
    }
}

PageDownloads::PageDownloads(QWebEngineProfile *profile, QObject *parent)
    : QObject(parent)
{
    connect(profile, &QWebEngineProfile::downloadRequested, this, &PageDownloads::onDownloadRequested);
}

PageDownloads::~PageDownloads()
{
    // Before the reserved names go: each download gives its name back.
    qDeleteAll(findChildren<PageDownload *>(QString(), Qt::FindDirectChildrenOnly));
}

QString PageDownloads::folder()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty())
        path = QDir::homePath();
    return path;
}

QString PageDownloads::freeName(const QString &folder, const QString &wanted) const
{
    const QFileInfo info(wanted);
    const QString base = info.suffix().isEmpty() ? wanted : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QDir dir(folder);
    for (int n = 0;; ++n) {
        const QString name = n == 0 ? wanted : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        const QString path = dir.filePath(name);
        if (!m_reserved.contains(path) && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink()
            && !QFileInfo::exists(path + QLatin1String(partSuffix))
            && !QFileInfo::exists(path + QLatin1String(partSuffix) + QLatin1String(engineSuffix)))
            return name;
    }
}

void PageDownloads::release(const QString &path)
{
    m_reserved.remove(path);
}

bool PageDownloads::isTrustedSource(QWebEngineDownloadItem *item) const
{
    auto *page = qobject_cast<BridgePage *>(item->page());
    // Only a page of ours, showing a trusted document it has not left for a
    // foreign one.
    if (!page || page->isTainted() || !page->isTrusted(page->url()))
        return false;
    const QUrl url = item->url();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("blob"))
        return page->isTrusted(QUrl(url.path(), QUrl::StrictMode));
    if (scheme == QLatin1String("data"))
        return true;
    return WebOrigin::isHttpLink(url) && page->isTrusted(url);
}

void PageDownloads::onDownloadRequested(QWebEngineDownloadItem *item)
{
    if (item->state() != QWebEngineDownloadItem::DownloadRequested)
        return;
    // Already taken and now resumed: the same file goes on.
    if (PageDownload *known = m_byId.value(item->id())) {
        if (known->state() == PageDownload::State::Running) {
            item->setDownloadDirectory(QFileInfo(known->partPath()).path());
            item->setDownloadFileName(QFileInfo(known->partPath()).fileName());
            known->adopt(item);
            item->accept();
            qCDebug(lcWindow) << "download: resuming" << known->fileName();
            return;
        }
        return;
    }
    // A download not accepted here is cancelled by the engine once this
    // returns.
    if (item->isSavePageDownload()) {
        qCDebug(lcWindow) << "download refused: saving a page";
        return;
    }
    if (!isTrustedSource(item)) {
        qCDebug(lcWindow) << "download refused, foreign origin:" << WebOrigin::toString(item->url())
                          << "page:" << (item->page() ? WebOrigin::toString(item->page()->url()) : QStringLiteral("none"));
        return;
    }
    const QString dir = folder();
    QDir().mkpath(dir);
    const QString name = freeName(dir, plainName(item->suggestedFileName()));
    m_reserved.insert(QDir(dir).filePath(name));
    item->setDownloadDirectory(dir);
    item->setDownloadFileName(name + QLatin1String(partSuffix));
    auto *download = new PageDownload(item, dir, name, this);
    m_byId.insert(item->id(), download);
    item->accept();
    qCDebug(lcWindow) << "download: saving" << WebOrigin::toString(item->url()) << "to" << QDir(dir).filePath(name)
                      << "bytes:" << item->totalBytes();
    emit added(download);
}
