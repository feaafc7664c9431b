#pragma once

#include <QString>
#include <QStringList>

#include "customdialogbase.h"
#include "installstep.h"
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

// Carries an offered update through: owns the check, the download and the
// install step, shows speed and progress, and says how the install went. On
// Windows the installer is started: "force" and "silence" with
// "silenceInstall", "tip" after the user's click. Elsewhere the package is
// handed to the desktop's software installer and the dialog says that the
// installation goes on there; "force" and "silence" cannot install silently,
// the dialog says so. Any other type only downloads.
class UpdateWidget : public CustomDialogBase
{
    Q_OBJECT

public:
    // How visible the update is, parsed once from the offer's "updateType".
    enum class UpdateType { Force, Tip, Silence, Other };
    static UpdateType parseUpdateType(const QString &text);

    // How a checked file is installed (InstallStep::Mode).
    using InstallMode = InstallStep::Mode;
    InstallMode installMode() const { return m_installStep->mode(); }
    void setInstallMode(InstallMode mode) { m_installStep->setMode(mode); }

    explicit UpdateWidget(QWidget *parent = nullptr);
    ~UpdateWidget() override;

    // The offer's type, Other until the check has offered one.
    UpdateType updateType() const { return m_type; }

protected:
    // The window manager's close (Alt+F4): refused for "force", otherwise
    // the close button's way out.
    void closeEvent(QCloseEvent *event) override;
    // Escape is the close button, Enter the action label, each only while
    // that control is on offer: a forced update takes neither.
    void keyPressEvent(QKeyEvent *event) override;

signals:
    void destructUpdateWidget();
    // The held installer passed its check and is started or handed over
    // next (emitted directly before, while the file is still held). For a
    // hand-over `program` is the checked private copy that is handed.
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
    // The install step on the downloaded file, and what the dialog then
    // shows; a refused or unstarted file ends the run's update.
    InstallStep::Outcome checkAndInstall(const QStringList &arguments);
    // The word that the installation goes on in the software installer.
    void showHandedOver();
    void showNoInstaller();
    void openKeptFolder();
    // A failure that no retry in this run can mend.
    void failForThisRun();
    // The visible types' word that the update ends here without installing.
    void showNotInstalled();
    // The end of an update in view: its title (with the version), its word
    // and the one action left, the close button enabled.
    void showOutcome(const QString &title, const QString &status, const QString &actionText, const QString &action);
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
    InstallStep *m_installStep = nullptr;
    QStringList m_urlList;
    QString m_downloadPath;
    QString m_updateType;
    QString m_installerName;
    UpdateType m_type = UpdateType::Other;
    // The current attempt failed; its trailing finished() is no success.
    bool m_downloadFailed = false;
    // Nothing more is tried in this run; a forced update may be closed.
    bool m_failedForGood = false;
    // The package is with the software installer; a forced update may be closed.
    bool m_handedOver = false;
    // The running transfer delivered data.
    bool m_dataFlowed = false;
    // Automatic retries back off instead of looping tightly.
    QTimer *m_retryTimer = nullptr;
    RetryBackoff m_backoff;
};
