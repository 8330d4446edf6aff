#pragma once
#include <QString>
#include <stdexcept>

// An error that ends a handler and is shown to the operator by the general error reporter.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message) : std::runtime_error(message.toStdString()), text(message) { }
    QString Message() const { return text; }

private:
    QString text;
};

// A refused settings or catalogue write: "Unable to write to <full path>".
class FileWriteError : public AppError {
public:
    explicit FileWriteError(const QString &path) : AppError(QStringLiteral("Unable to write to %1").arg(path)) { }
};

// A number text that does not convert where the code converts without checking.
class ConversionError : public AppError {
public:
    explicit ConversionError(const QString &text)
        : AppError(QStringLiteral("'%1' is not a valid floating point value").arg(text))
    {
    }
};
