#pragma once
#include <QList>
#include <QWidget>

// As-left error of the boards so far in % of their tolerance, ten bins of 10 % and one beyond.
class ErrorHistogram : public QWidget {
    Q_OBJECT
public:
    static constexpr int Bins = 11;

    explicit ErrorHistogram(QWidget *parent = nullptr);

    void Add(double percentOfTolerance);
    const QList<int> &Counts() const { return counts; }
    static int BinOf(double percentOfTolerance);

    QSize sizeHint() const override { return {320, 160}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<int> counts;
};
