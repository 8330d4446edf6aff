#pragma once
#include "RecordStore.h"

#include <QMainWindow>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class QTableWidget;
class QPlainTextEdit;
class QTabWidget;
class QTextBrowser;

// The board history: the sessions that pass the filters (read lazily, newest first), every step
// of the selected one, its export to CSV and its certificate; the supervisor's statistics over
// the same rows; and the audit trail of the settings that decide a burn, by the same dates,
// station and product.
class RecordsWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit RecordsWindow(RecordStore &store, QWidget *parent = nullptr);

    RecordStore::Filter Filter() const;
    // The selected session's number; -1 when none is selected.
    qint64 SelectedSession() const;
    void SelectRow(int row);
    // What the buttons do after their file dialog; false after the message box said why.
    bool ExportTo(const QString &path);
    bool CertificateTo(const QString &path);

private:
    void Refresh();
    // The statistics are worked out only while their tab is shown: over years of a line they
    // take a moment.
    void RefreshStatistics();
    void RefreshAudit();
    void RefreshShownTab();
    void ShowDetail();
    void AskExport();
    void AskCertificate();

    RecordStore &store;
    QDateEdit *fromDate;
    QDateEdit *toDate;
    QLineEdit *productEdit;
    QLineEdit *serialEdit;
    QLineEdit *stationEdit;
    QComboBox *resultBox;
    QLabel *countLabel;
    QTabWidget *tabs;
    QTableView *sessionTable;
    QTextBrowser *statisticsView;
    QTableWidget *auditTable;
    QSqlQueryModel *model;
    QPlainTextEdit *summaryText;
    QTableWidget *stepTable;
    QPushButton *exportButton;
    QPushButton *certificateButton;
};
