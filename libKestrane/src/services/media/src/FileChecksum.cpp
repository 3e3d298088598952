/*
 * Hands the opened file to Qt's SHA-256 hash as a device, so its contents need not fit in memory,
 * and returns the digest as text.
 */
#include "kestrane/services/media/FileChecksum.hpp"

#include <QCryptographicHash>
#include <QFile>
#include <QString>

namespace kestrane::Utils {

std::string computeFileChecksum(const std::filesystem::path& path) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFile file(QString::fromStdString(path.generic_string()));
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex().toStdString();
}

}  // namespace kestrane::Utils
