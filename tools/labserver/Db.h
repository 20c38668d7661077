#pragma once
// A thin SQLite connection: statements with bound values, rows as JSON
// objects (column order kept). Values are always bound, never pasted into
// the statement text.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/Json.h"

namespace labserver {

struct Blob {
  std::string bytes;
};
using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

class Db {
 public:
  // ":memory:" or a file path; throws std::runtime_error when it cannot open.
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Statements without results (schema, several separated by ';').
  void Script(const std::string& sql);
  // One statement; the rows it gives (blobs as their byte length).
  std::vector<lab::Json> Query(const std::string& sql, const std::vector<DbValue>& values = {});
  // One statement without rows; the number of rows it changed.
  int Run(const std::string& sql, const std::vector<DbValue>& values = {});
  std::int64_t LastId() const { return sqlite3_last_insert_rowid(db_); }

 private:
  sqlite3* db_ = nullptr;
};

// A JSON value bound as the matching SQL value (objects and arrays as text).
DbValue FromJson(const lab::Json& value);

}  // namespace labserver
