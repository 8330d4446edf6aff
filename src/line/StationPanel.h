#pragma once
#include <QWidget>

class QGridLayout;
class QLabel;
class QListWidget;
class QPushButton;
class Station;
class Workflow;

// The station's side of a face: each part of the station check with Check again, Release while
// locked, today's counters, the sessions on their way to the server and the last boards, all as
// the station core holds them.
class StationPanel : public QWidget {
    Q_OBJECT
public:
    StationPanel(Station &station, Workflow &flow, QWidget *parent = nullptr);

    QLabel *lblStation; // the station check's verdict
    QPushButton *btnCheck;
    QPushButton *btnRelease; // shown while the station is locked after failures in a row
    QLabel *lblCheckStandard; // when the check standard is next due
    QPushButton *btnCheckStandard;
    QLabel *lblCounters;
    QListWidget *lstBoards;

    // Shows the core's state again.
    void Show();

Q_SIGNALS:
    void CheckAsked();
    void CheckStandardAsked();
    // The engineer released the station's lock.
    void Released();
    // What the operator must read beside the panel (a password refused, a record not written).
    void Said(const QString &text);

private:
    // Asks the administrator password and releases the station with it.
    void Release();

    Station &station;
    QGridLayout *rows;
};
