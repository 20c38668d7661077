/*
 * Runs SQL on one SQLite handle and turns each result row into a JSON object. Query does the
 * prepare, bind and step work, and Run goes through it before reading the change count, while
 * Script hands its whole text to SQLite without bound values. Failures reported by SQLite become
 * std::runtime_error, and a prepared statement is finalized on that path too.
 */
#include "Db.h"

#include <memory>
#include <stdexcept>

namespace labserver {

namespace {
struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
}  // namespace

// A failed sqlite3_open usually still yields a handle, so its message is copied before the handle
// is closed. Throwing from here means ~Db will not run, hence the explicit close.
Db::Db(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open the database " + path + ": " + why);
  }
  // A call that meets a locked database keeps retrying for about 2000 ms before it reports busy.
  sqlite3_busy_timeout(db_, 2000);
}

Db::~Db() { sqlite3_close(db_); }

void Db::Script(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // SQLite allocated this text, so it is copied first and then released with sqlite3_free.
    std::string why = error ? error : "unknown";
    sqlite3_free(error);
    throw std::runtime_error("database: " + why);
  }
}

std::vector<lab::Json> Db::Query(const std::string& sql, const std::vector<DbValue>& values) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
  Statement st(raw);
  for (size_t i = 0; i < values.size(); ++i) {
    // SQLite numbers parameters from 1, so values[0] goes to index 1. A surplus value gets a range
    // error and throws; a parameter left without a value stays NULL.
    int index = static_cast<int>(i + 1);
    const DbValue& v = values[i];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v))
      rc = sqlite3_bind_null(raw, index);
    else if (auto* n = std::get_if<std::int64_t>(&v))
      rc = sqlite3_bind_int64(raw, index, *n);
    else if (auto* d = std::get_if<double>(&v))
      rc = sqlite3_bind_double(raw, index, *d);
    else if (auto* s = std::get_if<std::string>(&v))
      rc = sqlite3_bind_text(raw, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else if (auto* b = std::get_if<Blob>(&v))
      rc = sqlite3_bind_blob(raw, index, b->bytes.data(), static_cast<int>(b->bytes.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
  }
  std::vector<lab::Json> rows;
  for (;;) {
    int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
    lab::Json row = lab::Json::object();
    int columns = sqlite3_column_count(raw);
    for (int c = 0; c < columns; ++c) {
      // The name is the key, so of two columns with the same name the later one wins.
      const char* name = sqlite3_column_name(raw, c);
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER:
          row[name] = sqlite3_column_int64(raw, c);
          break;
        case SQLITE_FLOAT:
          row[name] = sqlite3_column_double(raw, c);
          break;
        case SQLITE_TEXT:
          row[name] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(raw, c)),
                                  static_cast<size_t>(sqlite3_column_bytes(raw, c)));
          break;
        case SQLITE_BLOB:
          row[name] = sqlite3_column_bytes(raw, c);
          break;
        default:
          row[name] = nullptr;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

int Db::Run(const std::string& sql, const std::vector<DbValue>& values) {
  Query(sql, values);
  return sqlite3_changes(db_);
}

DbValue FromJson(const lab::Json& value) {
  if (value.is_null()) return nullptr;
  if (value.is_boolean()) return std::int64_t{value.get<bool>() ? 1 : 0};
  // Integers are tested before general numbers, so 3 is bound as an integer and 3.5 as a double.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace labserver
