#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QUrl;
class QVBoxLayout;
class PageDownload;
class PageDownloads;
class DownloadRow;

// The thin strip under the pages that shows the files a page handed over:
// one row each, with its name, size, speed and what can be done with it.
// Hidden while it has no row.
class DownloadStrip : public QWidget
{
    Q_OBJECT

public:
    explicit DownloadStrip(QWidget *parent);

    // Shows every download that these downloads take or refuse.
    void watch(PageDownloads *downloads);

    void addDownload(PageDownload *download);
    // A link that no program of the desktop opens: the student can copy it.
    void addLinkNotice(const QUrl &url);

private:
    DownloadRow *addRow(const QString &title);
    void open(const QString &path);

    void dropOldRows();
    void removeRow(QWidget *row);

    QVBoxLayout *m_rows;
};

// One row of the strip for one download.
class DownloadRow : public QWidget
{
    Q_OBJECT

public:
    DownloadRow(const QString &fileName, QWidget *parent);

    void follow(PageDownload *download);
    void showLink(const QUrl &url);
    bool isFinished() const;

signals:
    void closeRequested();
    void openRequested(const QString &path);

private:
    void refresh();

    QPointer<PageDownload> m_download;
    QLabel *m_name;
    QLabel *m_status;
    QPushButton *m_cancel;
    QPushButton *m_open;
    QPushButton *m_showFolder;
    QPushButton *m_copy;
    QPushButton *m_close;
};
