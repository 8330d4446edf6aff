#pragma once
#include <QString>

// The account the program runs under, as the system names it: recorded with each board session.
QString SystemUser();
