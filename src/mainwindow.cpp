#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "config.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

namespace {
const char DownloadPageUrl[] = "http://" UPDATE_NOTICE_DOWNLOAD_HOST "/software/";
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    // The form's fixed area fits the 16 pt notice at 96 DPI only; on a high-DPI
    // screen, or with a wider fallback for "Sans", grow it downwards by just
    // enough that the whole notice stays readable above the buttons.
    QWidget *content = ui->gridLayoutWidget;
    const int shortfall = ui->verticalLayout->minimumHeightForWidth(content->width()) - content->height();
    if (shortfall > 0) {
        content->resize(content->width(), content->height() + shortfall);
        resize(width(), height() + shortfall);
    }
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::on_pushButton_clicked()
{
    QApplication::closeAllWindows();
}

void MainWindow::on_pushButton_2_clicked()
{
    // If no browser can be started there is nothing useful to tell the user:
    // the notice closes either way.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(DownloadPageUrl), QUrl::TolerantMode));
    QApplication::closeAllWindows();
}
