#pragma once

// The system's secret store, narrowed to what the application needs: items named by a
// query, read, written (update, else add) and deleted. "Not found" and "failed" are
// always told apart, so that a locked or absent store is never taken for an empty one.

#include <QByteArray>
#include <QString>

namespace kavoro {

// Names one item: the schema and the two attributes it is stored under.
struct SecretQuery {
    QString schema;
    QString service;
    QString account;
    bool operator==(const SecretQuery &) const = default;
};

enum class SecretStatus { Ok, NotFound, Failed };

struct SecretResult {
    SecretStatus status = SecretStatus::Failed;
    QByteArray data;   // the item's bytes after a successful read
    QString errorText; // the store's own error text when failed

    static SecretResult ok(QByteArray data = {}) { return {SecretStatus::Ok, std::move(data), {}}; }
    static SecretResult notFound() { return {SecretStatus::NotFound, {}, {}}; }
    static SecretResult failed(QString text) { return {SecretStatus::Failed, {}, std::move(text)}; }
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Ok with the bytes, NotFound, or Failed (also when the item's collection is locked).
    virtual SecretResult read(const SecretQuery &query) = 0;
    // Ok or Failed. One item per query: an existing item is replaced.
    virtual SecretResult write(const SecretQuery &query, const QString &label, const QByteArray &data) = 0;
    // Ok (deleted), NotFound, or Failed.
    virtual SecretResult remove(const SecretQuery &query) = 0;
};

} // namespace kavoro
