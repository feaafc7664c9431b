#pragma once

#include <QObject>
#include <QString>

class QWebChannel;
class QWebEngineView;

// The one native object that the service's pages reach as "cpp" through
// their web channel.
class WebChannelObj : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString m_liveInfo READ getLiveInfo WRITE setLiveInfo)
    Q_PROPERTY(QString m_vodInfo READ getVodInfo WRITE setVodInfo)

public:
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

// Publishes the one bridge as "cpp" on a new web channel of the view's page;
// the channel is a child of channelParent.
QWebChannel *publishBridge(QWebEngineView *view, QObject *channelParent);
