/*
 * An empty entry point: it starts and exits with 0.
 */
#include <QTest>
int main(){}
