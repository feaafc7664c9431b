#include "updatewidget.h"
#include "ui_updatewidget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVariant>

#include "appimages.h"
#include "byteunits.h"
#include "clicklabel.h"
#include "constants.h"
#include "downloadmanager.h"
#include "installerfile.h"
#include "mtoolbutton.h"
#include "packagehandover.h"
#include "updatelog.h"
#include "updater.h"

namespace {

const char *const actionProperty = "propertyValue";

const QString labelStyle = QStringLiteral("color:rgba(255,255,255,1); font: 14px \"Microsoft YaHei\";");
// The bar's range: a share of the file in tenths of a percent, whatever its size.
constexpr int barRange = 1000;

QString speedText(const QString &speed)
{
    return QStringLiteral("下载速度：%1").arg(speed);
}

QLabel *addLabel(QWidget *parent, const QRect &geometry, const QString &styleSheet)
{
    auto *label = new QLabel(parent);
    label->setGeometry(geometry);
    label->setStyleSheet(styleSheet);
    label->show();
    label->raise();
    return label;
}

} // namespace

UpdateWidget::UpdateWidget(QWidget *parent)
    : CustomDialogBase(parent)
    , ui(new Ui::UpdateWidget)
    , m_updater(new Updater(this))
    , m_downloadManager(new DownloadManager(this))
    , m_installStep(new InstallStep(this))
    , m_retryTimer(new QTimer(this))
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("UpdateWidget"));
    setFixedSize(480, 190);
    setWindowTitle(QStringLiteral("版本更新"));

    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);

    addLabel(this, QRect(0, 0, 480, 190),
             QStringLiteral("background-image:url('app-res/img/update_bg.png');border: 1px solid #8ea6eb; border-radius:4px;"));
    addLabel(this, QRect(16, 16, 24, 24), QStringLiteral("background-image:url('app-res/img/update_logo.png');"));
    // The width up to the close button: the title carries the version.
    m_titleLabel = addLabel(this, QRect(44, 16, 388, 24),
                            QStringLiteral("color:rgba(255,255,255,1); font: bold 14px \"Microsoft YaHei\";"));
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setText(QStringLiteral("正在准备升级数据"));

    m_closeButton = new MToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("updateCloseBtn"));
    m_closeButton->setAccessibleName(QStringLiteral("关闭"));
    m_closeButton->setPixmap(loadAppPixmap(QStringLiteral("/app-res/img/update_close.png")));
    m_closeButton->move(440, 12);
    // As the base dialog's own close button: the keys stay with the dialog,
    // where Enter takes the action on offer and Escape closes.
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->show();
    m_closeButton->raise();
    connect(m_closeButton, &MToolButton::clicked, this, &UpdateWidget::onCloseClicked);

    // Speed or outcome on the left, the share done on the right, above the
    // bar; the sizes below it, beside the action.
    m_statusLabel = addLabel(this, QRect(44, 64, 300, 24), labelStyle);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setText(speedText(formatByteRate(0)));

    m_percentLabel = addLabel(this, QRect(344, 64, 92, 24), labelStyle);
    m_percentLabel->setObjectName(QStringLiteral("percentLabel"));
    m_percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_percentLabel->setText(QStringLiteral("0%"));

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(44, 96, 392, 8);
    m_progressBar->setRange(0, barRange);
    m_progressBar->setValue(0);
    // An 8-pixel bar has no room for its text: the label above shows it.
    m_progressBar->setTextVisible(false);
    m_progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar {border: 0px solid grey; border-radius: 3px; background-color: #67C6FF;}"
        "      QProgressBar::chunk{background-color:#FFFFFF; border-radius: 3px}"
        "      QProgressBar {text-align: right; color: rgb(255, 255, 255);}"));
    m_progressBar->show();
    m_progressBar->raise();

    m_sizeLabel = addLabel(this, QRect(44, 134, 290, 28),
                           QStringLiteral("color:rgba(255,255,255,0.85); font: 14px \"Microsoft YaHei\";"));
    m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));

    m_actionLabel = new ClickLabel(this);
    m_actionLabel->setObjectName(QStringLiteral("actionLabel"));
    m_actionLabel->setGeometry(349, 134, 88, 28);
    m_actionLabel->setAlignment(Qt::AlignCenter);
    m_actionLabel->setStyleSheet(QStringLiteral(
        "QLabel{border:1px solid white;border-width: 1px; border-radius: 5px;border-color:#FFFFFF; "
        "font: 14px \"Microsoft YaHei\"; color: rgba(255, 255, 255, 1);}"
        "QLabel:hover{background-color:#67C6FF;border-width: 1px; border-radius: 5px; "
        "font: 14px \"Microsoft YaHei\"; color:rgba(255, 255, 255, 0.8); }"
        // A control that cannot be used must look it ("force" holds it).
        "QLabel:disabled{background-color:transparent; border-color:rgba(255, 255, 255, 0.35); "
        "color:rgba(255, 255, 255, 0.35); }"));
    m_actionLabel->setText(QStringLiteral("取消"));
    m_actionLabel->setProperty(actionProperty, QStringLiteral("cancel"));
    m_actionLabel->show();
    m_actionLabel->raise();
    connect(m_actionLabel, &ClickLabel::clickLabel, this, &UpdateWidget::onClickLabel);

    m_retryTimer->setObjectName(QStringLiteral("retryTimer"));
    m_retryTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the backoff's bounds are exact.
    m_retryTimer->setTimerType(Qt::PreciseTimer);
    connect(m_retryTimer, &QTimer::timeout, this, &UpdateWidget::startDownload);

    connect(m_updater, &Updater::showUpdaterWidget, this, &UpdateWidget::onShowUpdaterWidget);
    connect(m_updater, &Updater::destructUpdateWidget, this, &UpdateWidget::destructUpdateWidget);
    connect(m_downloadManager, &DownloadManager::finished, this, &UpdateWidget::onFinishDownload);
    connect(m_downloadManager, &DownloadManager::error, this, &UpdateWidget::onDownloadError);
    connect(m_downloadManager, &DownloadManager::statusChanged, this, &UpdateWidget::onDownloadInfo);
    connect(m_downloadManager, &DownloadManager::speedChanged, this, &UpdateWidget::onSpeedInfo);
    connect(m_installStep, &InstallStep::installerChecked, this, &UpdateWidget::installerChecked);
}

UpdateWidget::~UpdateWidget()
{
    // The abort below reports a failure; a dialog on its way out shows none
    // and schedules no retry. The partial file stays for the next run.
    m_retryTimer->stop();
    if (m_downloadManager) {
        m_downloadManager->disconnect(this);
        m_downloadManager->pause();
    }
    delete ui;
}

UpdateWidget::UpdateType UpdateWidget::parseUpdateType(const QString &text)
{
    if (text == QLatin1String("force"))
        return UpdateType::Force;
    if (text == QLatin1String("tip"))
        return UpdateType::Tip;
    if (text == QLatin1String("silence"))
        return UpdateType::Silence;
    return UpdateType::Other;
}

void UpdateWidget::closeEvent(QCloseEvent *event)
{
    // The owner removes the dialog on destructUpdateWidget(); a close that
    // deleted it here would abort the transfer unannounced.
    event->ignore();
    if (m_type == UpdateType::Force && !m_failedForGood && !m_handedOver) {
        qCDebug(lcUpdate) << "UpdateWidget: a forced update cannot be closed";
        return;
    }
    onCloseClicked();
}

void UpdateWidget::keyPressEvent(QKeyEvent *event)
{
    // A hidden dialog ("silence", other types) has no controls on offer.
    if (!isVisible()) {
        CustomDialogBase::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        // The close button's way, with closeEvent's refusal of a forced update.
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_actionLabel->isEnabled()) {
            qCDebug(lcUpdate) << "UpdateWidget: Enter ignored, no action on offer";
            return;
        }
        onClickLabel(m_actionLabel);
        return;
    default:
        CustomDialogBase::keyPressEvent(event);
    }
}

void UpdateWidget::onShowUpdaterWidget(QString downloadType, QStringList downloadUrl, QString downloadPath)
{
    m_updateType = downloadType;
    m_type = parseUpdateType(downloadType);
    m_urlList = downloadUrl;
    m_downloadPath = downloadPath;
    setTitle(QStringLiteral("正在下载新版本 %1"));

    switch (m_type) {
    case UpdateType::Force:
        m_closeButton->setButtonEnabled(false);
        m_actionLabel->setEnabled(false);
        show();
        raise();
        break;
    case UpdateType::Tip:
        m_closeButton->setButtonEnabled(true);
        m_actionLabel->setEnabled(true);
        show();
        raise();
        break;
    case UpdateType::Silence:
        hide();
        break;
    case UpdateType::Other:
        break;
    }

    startDownload();
}

void UpdateWidget::startDownload()
{
    if (m_failedForGood)
        return;
    m_retryTimer->stop();
    m_downloadFailed = false;
    // The hand-over copies the checked file into a folder of its own there.
    m_downloadManager->setCopyFolder(installMode() == InstallMode::HandOver ? m_downloadPath : QString());
    m_downloadManager->download(m_urlList, m_downloadPath);
}

void UpdateWidget::onDownloadInfo(qint64 bytesReceived, qint64 bytesTotal, QString speed)
{
    if (bytesTotal <= 0 || bytesReceived < 0) {
        qCDebug(lcUpdate) << "UpdateWidget: progress without a length ignored:" << bytesReceived << bytesTotal;
        return;
    }
    // Data flows again: the backoff starts over, but only once this transfer
    // has ended as a failure worth retrying (onDownloadError).
    m_dataFlowed = true;
    const qint64 received = qMin(bytesReceived, bytesTotal);
    // Floored: 100 % only for the whole file.
    m_progressBar->setValue(int(received * barRange / bytesTotal));
    m_percentLabel->setText(QStringLiteral("%1%").arg(received * 100 / bytesTotal));
    m_sizeLabel->setText(QStringLiteral("%1 / %2").arg(formatByteSize(received), formatByteSize(bytesTotal)));
    m_statusLabel->setText(speedText(speed));
}

void UpdateWidget::onSpeedInfo(double speed)
{
    m_statusLabel->setText(speedText(formatByteRate(speed)));
}

void UpdateWidget::setTitle(const QString &pattern)
{
    QString text = pattern.arg(latestVersionNum).trimmed();
    m_titleLabel->ensurePolished();
    const QFontMetrics metrics(m_titleLabel->font());
    const int room = m_titleLabel->contentsRect().width() - metrics.horizontalAdvance(pattern.arg(QString()));
    if (metrics.horizontalAdvance(text) > m_titleLabel->contentsRect().width())
        text = pattern.arg(metrics.elidedText(latestVersionNum, Qt::ElideMiddle, room)).trimmed();
    m_titleLabel->setText(text);
    m_titleLabel->setToolTip(pattern.arg(latestVersionNum).trimmed());
}

InstallStep::Outcome UpdateWidget::checkAndInstall(const QStringList &arguments)
{
    m_installerName = installerFileName(latestVersionNum);
    const InstallStep::Outcome outcome = m_installStep->install(m_downloadPath, m_installerName, m_updater->fileMd5(),
                                                                m_updater->fileSig(), arguments);
    switch (outcome) {
    case InstallStep::Outcome::Started:
        return outcome;
    case InstallStep::Outcome::HandedOver:
        showHandedOver();
        return outcome;
    case InstallStep::Outcome::NoInstaller:
        showNoInstaller();
        return outcome;
    case InstallStep::Outcome::Refused:
    case InstallStep::Outcome::NotStarted:
        break;
    }
    // The service's answer stays the same for this run: fetching the file
    // again would only fail again. The next start asks anew.
    failForThisRun();
    return outcome;
}

void UpdateWidget::showHandedOver()
{
    m_handedOver = true;
    m_retryTimer->stop();
    showOutcome(QStringLiteral("新版本 %1 已下载完成"), QStringLiteral("请在软件安装器中继续安装"),
                QStringLiteral("关闭"), QStringLiteral("cancel"));
    // The types that install on their own elsewhere say why they ask here.
    if (m_type == UpdateType::Force || m_type == UpdateType::Silence) {
        m_sizeLabel->setText(QStringLiteral("此系统不能静默安装，已转交软件安装器"));
        m_sizeLabel->show();
    } else {
        m_sizeLabel->hide();
    }
    show();
    raise();
}

void UpdateWidget::showNoInstaller()
{
    const QString package = m_installStep->keptPackage();
    m_handedOver = true;
    m_retryTimer->stop();
    showOutcome(QStringLiteral("新版本 %1 已下载完成"), QStringLiteral("未找到软件安装器，请在文件夹中运行："),
                QStringLiteral("打开文件夹"), QStringLiteral("showFolder"));
    // Run where "打开文件夹" leads; the whole command, path included, in the tip.
    const QString command = QStringLiteral("sudo apt install ./%1").arg(QFileInfo(package).fileName());
    m_sizeLabel->setText(m_sizeLabel->fontMetrics().elidedText(command, Qt::ElideMiddle, m_sizeLabel->width()));
    m_sizeLabel->setToolTip(QStringLiteral("sudo apt install %1").arg(package));
    m_sizeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_sizeLabel->show();
    show();
    raise();
}

void UpdateWidget::openKeptFolder()
{
    const QString keptPackage = m_installStep->keptPackage();
    const QString folder = QFileInfo(keptPackage).path();
    if (PackageHandOver::open(folder)) {
        qCDebug(lcUpdate) << "UpdateWidget: package folder shown:" << folder;
        return;
    }
    qCDebug(lcUpdate) << "UpdateWidget: nothing opens the package folder:" << folder;
    m_statusLabel->setText(QStringLiteral("无法打开文件夹，安装包位于："));
    m_sizeLabel->setText(m_sizeLabel->fontMetrics().elidedText(keptPackage, Qt::ElideLeft, m_sizeLabel->width()));
    m_sizeLabel->setToolTip(keptPackage);
}

void UpdateWidget::failForThisRun()
{
    m_downloadFailed = true;
    m_failedForGood = true;
    m_retryTimer->stop();
    qCDebug(lcUpdate) << "UpdateWidget: the update failed for this run, no retry";
    switch (m_type) {
    case UpdateType::Force:
    case UpdateType::Tip:
        showNotInstalled();
        break;
    case UpdateType::Silence:
    case UpdateType::Other:
        // Never shown, so nothing to say: the dialog goes.
        hide();
        emit destructUpdateWidget();
        break;
    }
}

void UpdateWidget::showNotInstalled()
{
    // Nothing is left to wait for: the dialog says that this run keeps the
    // current version and lets the user go, even where it held the window.
    showOutcome(QStringLiteral("新版本 %1 未能安装"), QStringLiteral("本次更新未完成，将继续使用当前版本"),
                QStringLiteral("关闭"), QStringLiteral("cancel"));
    m_sizeLabel->hide();
}

void UpdateWidget::showOutcome(const QString &title, const QString &status, const QString &actionText,
                               const QString &action)
{
    // The transfer is over: no bar, and both ways out are open.
    setTitle(title);
    m_statusLabel->setText(status);
    m_progressBar->hide();
    m_percentLabel->hide();
    m_actionLabel->setText(actionText);
    m_actionLabel->setProperty(actionProperty, action);
    m_actionLabel->setEnabled(true);
    m_closeButton->setButtonEnabled(true);
}

void UpdateWidget::onFinishDownload()
{
    if (m_downloadFailed)
        return;

    switch (m_type) {
    case UpdateType::Force:
    case UpdateType::Silence:
        // A hand-over leaves the dialog up with its word.
        if (checkAndInstall({QStringLiteral("silenceInstall")}) == InstallStep::Outcome::Started) {
            hide();
            emit destructUpdateWidget();
        }
        break;
    case UpdateType::Tip:
        m_actionLabel->setText(QStringLiteral("安装"));
        m_actionLabel->setProperty(actionProperty, QStringLiteral("install"));
        setTitle(QStringLiteral("新版本 %1 已下载完成"));
        m_statusLabel->setText(QStringLiteral("下载完成，请点击安装"));
        m_progressBar->setValue(barRange);
        m_percentLabel->setText(QStringLiteral("100%"));
        m_sizeLabel->setText(formatByteSize(QFileInfo(m_downloadPath + installerFileName(latestVersionNum)).size()));
        break;
    case UpdateType::Other:
        break;
    }
}

void UpdateWidget::onDownloadError()
{
    if (m_downloadManager->lastErrorFinal()) {
        failForThisRun();
        return;
    }
    if (m_dataFlowed) {
        m_dataFlowed = false;
        m_backoff.reset();
    }
    m_downloadFailed = true;
    m_statusLabel->setText(QStringLiteral("很抱歉，下载失败，请检查网络后重试！"));
    m_actionLabel->setText(QStringLiteral("重试"));
    m_actionLabel->setProperty(actionProperty, QStringLiteral("redownload"));

    // "tipUpdate" (not "tip") is no type the service sends: every type retries.
    if (m_updateType != QLatin1String("tipUpdate") && !m_retryTimer->isActive()) {
        const int delay = m_backoff.nextDelayMsec();
        qCDebug(lcUpdate) << "UpdateWidget: download failed, retrying in" << delay << "ms";
        m_retryTimer->start(delay);
    }
}

void UpdateWidget::onClickLabel(ClickLabel *label)
{
    if (label != m_actionLabel)
        return;

    const QString action = label->property(actionProperty).toString();
    if (action == QLatin1String("cancel")) {
        hide();
        emit destructUpdateWidget();
    } else if (action == QLatin1String("install")) {
        m_actionLabel->setEnabled(false);
        if (checkAndInstall({}) == InstallStep::Outcome::Started) {
            hide();
            emit destructUpdateWidget();
        }
    } else if (action == QLatin1String("showFolder")) {
        openKeptFolder();
    } else if (action == QLatin1String("redownload")) {
        m_actionLabel->setText(QStringLiteral("取消"));
        m_actionLabel->setProperty(actionProperty, QStringLiteral("cancel"));
        startDownload();
    }
}

void UpdateWidget::onCloseClicked()
{
    hide();
    emit destructUpdateWidget();
}
