#pragma once

#include <QMainWindow>

// Placeholder until the main window lands: a plain window of that name.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
};
