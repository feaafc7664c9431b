#pragma once

#include <QObject>
#include <QString>

class QWebChannel;

// The one native object that the service's pages reach as "cpp" through
// their web channel.
class WebChannelObj : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString m_liveInfo READ getLiveInfo WRITE setLiveInfo)
    Q_PROPERTY(QString m_vodInfo READ getVodInfo WRITE setVodInfo)

public:
    // The longest link, encoded, that goes to the desktop's handler.
    static constexpr int maxDesktopLinkLength = 8 * 1024;

    static WebChannelObj *instance();

    QString getLiveInfo() const;
    QString getVodInfo() const;

signals:
    void enterPage_Live(QString url);
    void enterPage_Vod(QString url);

public slots:
    void setLiveInfo(QString liveInfo);
    void setVodInfo(QString vodInfo);
    void openUrl(QString url);
    void startLive(QString url);
    void startVod(QString url);

private:
    explicit WebChannelObj(QObject *parent = nullptr);

    QString m_liveInfo;
    QString m_vodInfo;
};

// A new web channel, a child of channelParent, with the one bridge on it as
// "cpp". BridgePage decides which documents get it.
QWebChannel *publishBridge(QObject *channelParent);
