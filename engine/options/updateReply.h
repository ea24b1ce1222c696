#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The reply of the update endpoint: "x#version#release date#description#news[#x]". Everything in
// it comes from the network, so its texts are shown exactly as received, never interpreted.

/// A version number major.minor[.patch]; a missing patch counts as 0.
struct versionNumber_t {
    int major = 0, minor = 0, patch = 0;
    bool operator>(const versionNumber_t &o) const
    {
        if (major != o.major)
            return major > o.major;
        if (minor != o.minor)
            return minor > o.minor;
        return patch > o.patch;
    }
};

/// Parses "major.minor" or "major.minor.patch" made of decimal digits only; false otherwise.
bool parseVersion(const QString &text, versionNumber_t &version);

/// The fields of a reply text of 16..4096 characters split at "#" (empty parts kept), or an empty
/// list for any other length.
QStringList updateReplyFields(const QString &text);

/// What a reply says. The texts are as received; news has every "%HASH%" made "#".
struct updateReply_t {
    QString versionText;
    versionNumber_t version;
    QString releaseDate;
    QString description;
    QString news;
};

/// Parses a reply body (UTF-8): 5 or 6 fields and a version number; false for anything else.
bool parseUpdateReply(const QByteArray &body, updateReply_t &reply);

/// A received text made part of rich text so that it shows as it stands: its markup, entities and
/// resource references (an image tag would make the label read that file) are plain characters,
/// its line breaks stay; control characters other than line feeds and tabs are left out.
QString replyTextAsHtml(const QString &text);
