#pragma once

#include <QDateTime>
#include <QString>

// Small pure helpers of the session manager, kept apart so they can be tested without a service.
namespace pelmar {

// Parses a sign-in reply's "expires_at". Accepted: "yyyy-MM-dd HH:mm:ss", and ISO 8601 date-times with "T" or
// a space between date and time, optionally with a zone ("Z", "+02:00"). A text with a zone is read in that
// zone; one without is the service's own time, which is UTC. Returns a UTC date-time, or an invalid one for
// anything else (empty text included).
QDateTime parse_expiry(const QString& text);

// One stable opaque text per machine: the SHA-256 (hex) of the OS machine id, or of the host name where the
// OS has no machine id. Never the raw id.
QString machine_identifier();

}  // namespace pelmar
