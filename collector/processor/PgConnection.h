#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;

namespace kelo::collector {

//! A database error, with PostgreSQL's message.
class PgError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

//! A field of a result row; nothing for SQL NULL.
using PgValue = std::optional<std::string>;
using PgRow = std::vector<PgValue>;

//! One libpq connection. Every statement goes with its values as separate parameters, never
//! spliced into the SQL text.
class PgConnection {
public:
    //! Connects with a libpq connection string ("host=/run/postgresql dbname=kelo_crash").
    //! \throw PgError when the connection fails.
    explicit PgConnection(const std::string& conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    //! Runs one statement with text parameters ($1, $2, ...; nothing means NULL).
    //! \return the rows it returned, as text.
    //! \throw PgError when the statement fails.
    std::vector<PgRow> query(const std::string& sql, const std::vector<PgValue>& parameters = {});

    //! Runs statements without parameters, several separated by semicolons allowed.
    //! \throw PgError when one fails.
    void execute(const std::string& sql);

    //! \return whether the connection is still usable.
    bool isOpen() const;

private:
    pg_conn* m_connection = nullptr;
};

} // namespace kelo::collector
