/*
 * Wraps one libpq connection. The constructor connects or throws, query sends parameterised
 * statements and copies every field out as text, execute runs plain SQL, and the destructor closes
 * the connection. Each result sits in a unique_ptr that calls PQclear, so it is freed even when
 * check throws.
 */
#include "PgConnection.h"

#include <libpq-fe.h>

namespace kelo::collector {

namespace {

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

void check(const Result& result, pg_conn* connection) {
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // The message comes from the connection, not the result, so it is the latest error libpq
        // recorded on the connection.
        throw PgError(PQerrorMessage(connection));
    }
}

} // namespace

PgConnection::PgConnection(const std::string& conninfo)
    : m_connection(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(m_connection) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(m_connection);
        // The connection object is freed here because the destructor does not run when a
        // constructor throws.
        PQfinish(m_connection);
        throw PgError("cannot connect to the database: " + message);
    }
}

PgConnection::~PgConnection() {
    PQfinish(m_connection);
}

std::vector<PgRow> PgConnection::query(const std::string& sql,
                                       const std::vector<PgValue>& parameters) {
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const PgValue& value : parameters) {
        // A null pointer is how PQexecParams receives SQL NULL.
        values.push_back(value ? value->c_str() : nullptr);
    }
    const Result result(PQexecParams(m_connection, sql.c_str(), static_cast<int>(values.size()),
                                     nullptr, values.data(), nullptr, nullptr, 0));
    check(result, m_connection);
    std::vector<PgRow> rows;
    const int rowCount = PQntuples(result.get());
    const int columnCount = PQnfields(result.get());
    for (int row = 0; row < rowCount; ++row) {
        PgRow fields;
        for (int column = 0; column < columnCount; ++column) {
            if (PQgetisnull(result.get(), row, column)) {
                // An empty optional marks NULL, which keeps it distinct from an empty text.
                fields.emplace_back();
            } else {
                fields.emplace_back(std::string(PQgetvalue(result.get(), row, column),
                                                PQgetlength(result.get(), row, column)));
            }
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

void PgConnection::execute(const std::string& sql) {
    const Result result(PQexec(m_connection, sql.c_str()));
    check(result, m_connection);
}

bool PgConnection::isOpen() const {
    return PQstatus(m_connection) == CONNECTION_OK;
}

} // namespace kelo::collector
