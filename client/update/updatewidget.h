#pragma once

#include <QString>
#include <QStringList>

#include "customdialogbase.h"
#include "retrybackoff.h"

class ClickLabel;
class DownloadManager;
class MToolButton;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QTimer;
class Updater;

namespace Ui {
class UpdateWidget;
}

// Carries an offered update through: owns the check and the download, shows
// speed and progress, and starts the installer once its digest matches.
// "force" and "silence" install on their own with "silenceInstall"; "tip"
// waits for the user's click; any other type only downloads.
class UpdateWidget : public CustomDialogBase
{
    Q_OBJECT

public:
    // How visible the update is, parsed once from the offer's "updateType".
    enum class UpdateType { Force, Tip, Silence, Other };
    static UpdateType parseUpdateType(const QString &text);

    explicit UpdateWidget(QWidget *parent = nullptr);
    ~UpdateWidget() override;

protected:
    // The window manager's close (Alt+F4): refused for "force", otherwise
    // the close button's way out.
    void closeEvent(QCloseEvent *event) override;
    // Escape is the close button, Enter the action label, each only while
    // that control is on offer: a forced update takes neither.
    void keyPressEvent(QKeyEvent *event) override;

signals:
    void destructUpdateWidget();
    // The held installer passed its check and is started next (emitted
    // directly before the start, while the file is still held).
    void installerChecked(const QString &program);

private slots:
    void onClickLabel(ClickLabel *label);
    void onShowUpdaterWidget(QString downloadType, QStringList downloadUrl, QString downloadPath);
    void onFinishDownload();
    void onDownloadError();
    void onDownloadInfo(qint64 bytesReceived, qint64 bytesTotal, QString speed);
    void onSpeedInfo(double speed);
    void onCloseClicked();

private:
    void startDownload();
    // The installer check and, when it passes, the start from the same held
    // file. False when it failed: the file is removed, the run's update ends.
    bool checkAndStartInstaller(const QStringList &arguments);
    // A failure that no retry in this run can mend.
    void failForThisRun();
    // The visible types' word that the update ends here without installing.
    void showNotInstalled();
    // The title with the offered version, elided in its middle when long.
    void setTitle(const QString &pattern);

    Ui::UpdateWidget *ui;
    MToolButton *m_closeButton = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_percentLabel = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    ClickLabel *m_actionLabel = nullptr;
    Updater *m_updater = nullptr;
    DownloadManager *m_downloadManager = nullptr;
    QStringList m_urlList;
    QString m_downloadPath;
    QString m_updateType;
    QString m_installerName;
    UpdateType m_type = UpdateType::Other;
    // The current attempt failed; its trailing finished() is no success.
    bool m_downloadFailed = false;
    // Nothing more is tried in this run; a forced update may be closed.
    bool m_failedForGood = false;
    // The running transfer delivered data.
    bool m_dataFlowed = false;
    // Automatic retries back off instead of looping tightly.
    QTimer *m_retryTimer = nullptr;
    RetryBackoff m_backoff;
};
