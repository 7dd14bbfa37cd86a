// The storage engines behind LinkStorage, each against a real database: SQLite files and
// databases in the scratch PostgreSQL cluster. Every case runs on both engines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "postgres_connection.h"
#include "storage.h"
#include "test_database.h"

using namespace tavrolin::server;
using tavrolin::server::test::Engine;
using tavrolin::server::test::engineName;
using tavrolin::server::test::TestDatabase;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

LinkInsert add(std::int32_t employee, std::int64_t vendor) {
    return {employee, vendor};
}

LinkDelete drop(std::int32_t employee, std::vector<std::int64_t> vendors) {
    return {employee, std::move(vendors)};
}

class Storage : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        db.execute(
            "INSERT INTO Vendor (VendorID, VendorName, Active) VALUES "
            "(30, 'Thirty', 1), (4, 'Four & Co', 1), (17, 'Seventeen', 0), (9, 'Nine', 1),"
            "(21, 'Twenty-one', 0);"
            "INSERT INTO VendorEmployeeCrossReference (EmployeeID, VendorID) VALUES "
            "(42, 30), (42, 17), (43, 4);");
        storage = openStorage(db.location(), 2);
    }

    // The stamp of one link, or "" when it does not exist.
    std::string stamp(int employee, int vendor) {
        const auto dump = db.dump();
        const auto key = "L " + std::to_string(employee) + " " + std::to_string(vendor) + " ";
        const auto at = dump.find(key);
        return at == std::string::npos ? "" : dump.substr(at + key.size(), 23);
    }

    TestDatabase db{GetParam()};
    std::unique_ptr<LinkStorage> storage;
};

}  // namespace

// Reading a missing counter as 0 would keep a cached document current forever.
TEST_P(Storage, MissingChangeCounterIsAnErrorNotVersionZero) {
    db.execute("DELETE FROM ChangeCounter");
    EXPECT_THROW(storage->changeVersion(), StorageError);
    EXPECT_THROW(storage->loadVendorDocument(42), StorageError);
}

TEST_P(Storage, VersionMovesWithEveryChangeWhoeverMakesIt) {
    const auto before = storage->changeVersion();
    EXPECT_EQ(storage->loadVendorDocument(42).version, before);
    db.execute("INSERT INTO VendorEmployeeCrossReference (EmployeeID, VendorID) VALUES (42, 9)");
    const auto afterLink = storage->changeVersion();
    db.execute("UPDATE Vendor SET VendorName = 'Nine Inc.' WHERE VendorID = 9");
    const auto afterRename = storage->changeVersion();
    EXPECT_GT(afterLink, before);
    EXPECT_GT(afterRename, afterLink);
    EXPECT_EQ(storage->loadVendorDocument(42).version, afterRename);
    db.execute("DELETE FROM VendorEmployeeCrossReference WHERE EmployeeID = 43");
    const auto afterDelete = storage->changeVersion();
    EXPECT_GT(afterDelete, afterRename);
    // Statements that change no row leave cached documents valid.
    db.execute("DELETE FROM VendorEmployeeCrossReference WHERE EmployeeID = 43");
    ASSERT_EQ(storage->applyLinkStatements({add(42, 30), drop(42, {4})}, {}).outcome,
              ApplyResult::Outcome::Applied);
    EXPECT_EQ(storage->changeVersion(), afterDelete);
    ASSERT_EQ(storage->applyLinkStatements({add(42, 4)}, {}).outcome,
              ApplyResult::Outcome::Applied);
    EXPECT_GT(storage->changeVersion(), afterDelete);
}

TEST_P(Storage, StatementsTakeEffectInOrder) {
    const auto kept = stamp(42, 30);
    const auto replaced = stamp(43, 4);
    ASSERT_FALSE(kept.empty() || replaced.empty());
    // Past the clock's millisecond, so that a row written afresh has a stamp of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto result = storage->applyLinkStatements(
        {
            add(7, 4), drop(7, {4}),    // added, then removed again
            drop(8, {9}), add(8, 9),    // removed while missing, then added
            add(42, 30),                // exists: left as it is
            drop(43, {4}), add(43, 4),  // removed and added again: a new row
            drop(42, {17, 21}),         // one exists, one does not
        },
        {});
    ASSERT_EQ(result.outcome, ApplyResult::Outcome::Applied);
    EXPECT_EQ(db.links(), "8:9 42:30 43:4");
    EXPECT_EQ(stamp(42, 30), kept);
    // The database clock stamps the new rows, to the millisecond.
    EXPECT_EQ(stamp(8, 9).substr(0, 2), "20");
    EXPECT_EQ(stamp(8, 9).size(), 23u) << db.dump();
    EXPECT_GT(stamp(43, 4), replaced);
}

TEST_P(Storage, FirstRefusedInsertNamesItsVendorAndNothingChanges) {
    const auto before = db.dump();
    const auto version = storage->changeVersion();
    auto result =
        storage->applyLinkStatements({drop(42, {30}), add(42, 9), add(42, 555), add(42, 21)}, {});
    EXPECT_EQ(result.outcome, ApplyResult::Outcome::UnknownVendor);
    EXPECT_EQ(result.vendorId, 555);
    result = storage->applyLinkStatements({add(42, 9), add(42, 21), add(42, 555)}, {});
    EXPECT_EQ(result.outcome, ApplyResult::Outcome::InactiveVendor);
    EXPECT_EQ(result.vendorId, 21);
    EXPECT_EQ(db.dump(), before);
    EXPECT_EQ(storage->changeVersion(), version);
}

TEST_P(Storage, LinksNameOnlyVendorsThatExist) {
    const auto before = db.dump();
    EXPECT_THROW(db.execute("INSERT INTO VendorEmployeeCrossReference (EmployeeID, VendorID) "
                            "VALUES (1, 9), (1, 555)"),
                 StorageError);
    EXPECT_THROW(db.execute("DELETE FROM Vendor WHERE VendorID = 30"), StorageError);
    EXPECT_THROW(db.execute("UPDATE Vendor SET VendorID = 31 WHERE VendorID = 30"), StorageError);
    EXPECT_EQ(db.dump(), before);
    db.execute("UPDATE Vendor SET VendorName = 'Thirty Ltd' WHERE VendorID = 30");
    db.execute("DELETE FROM Vendor WHERE VendorID = 21");
    db.execute(
        "DELETE FROM VendorEmployeeCrossReference WHERE VendorID = 4; "
        "DELETE FROM Vendor WHERE VendorID = 4");
    EXPECT_EQ(db.rows("SELECT VendorID, VendorName FROM Vendor ORDER BY 1"),
              (std::vector<std::vector<std::string>>{
                  {"9", "Nine"}, {"17", "Seventeen"}, {"30", "Thirty Ltd"}}));
}

TEST_P(Storage, ImportAddsNewVendorsAndUpdatesExistingOnes) {
    const std::string awkward = "Quote \" comma , brace {} back\\slash 'single' Caf\xC3\xA9";
    EXPECT_EQ(storage->importVendors(
                  {{4, "First", true}, {2, awkward, true}, {4, "New name", false}}, {}),
              3u);
    const auto vendors = db.rows("SELECT VendorID, VendorName, Active FROM Vendor ORDER BY 1");
    ASSERT_EQ(vendors.size(), 6u);
    EXPECT_EQ(vendors[0], (std::vector<std::string>{"2", awkward, "1"}));
    EXPECT_EQ(vendors[1], (std::vector<std::string>{"4", "New name", "0"}));
    EXPECT_EQ(vendors[2][1], "Nine");
}

TEST_P(Storage, DemoDataGoesOnlyIntoADatabaseWithoutVendors) {
    EXPECT_FALSE(storage->seedDemoData());
    EXPECT_EQ(db.rows("SELECT count(*) FROM Vendor")[0][0], "5");

    TestDatabase empty(GetParam());
    auto fresh = openStorage(empty.location(), 1);
    EXPECT_TRUE(fresh->seedDemoData());
    EXPECT_FALSE(fresh->seedDemoData());
    EXPECT_GT(std::stoi(empty.rows("SELECT count(*) FROM Vendor")[0][0]), 300);
}

TEST_P(Storage, RecordsTheSchemaVersionAndRefusesANewerOne) {
    EXPECT_EQ(db.rows("SELECT Singleton, Version FROM SchemaVersion"),
              (std::vector<std::vector<std::string>>{{"1", std::to_string(kSchemaVersion)}}));
    // Opening again leaves tables, data and version as they are.
    const auto before = db.dump();
    openStorage(db.location(), 1);
    EXPECT_EQ(db.dump(), before);

    storage.reset();
    db.execute("UPDATE SchemaVersion SET Version = 99");
    try {
        openStorage(db.location(), 1);
        FAIL() << "a newer schema was accepted";
    } catch (const StorageError& error) {
        EXPECT_FALSE(error.transient());
        EXPECT_THAT(std::string(error.what()), HasSubstr("schema version 99")) << error.what();
    }
}

namespace {

// Takes away what the second layout added, leaving the database as the first one made it.
void downgradeToFirstLayout(const TestDatabase& db) {
    db.execute(db.engine() == Engine::Sqlite
                   ? "DROP TABLE ChangeAudit; UPDATE SchemaVersion SET Version = 1"
                   : "DROP TABLE ChangeAudit; DROP SEQUENCE ChangeAuditPost; "
                     "DROP FUNCTION ChangePost(); UPDATE SchemaVersion SET Version = 1");
}

}  // namespace

TEST_P(Storage, UpgradesTheFirstLayoutInPlaceWithAnEmptyTrail) {
    storage.reset();
    downgradeToFirstLayout(db);
    ASSERT_EQ(db.rows("SELECT Version FROM SchemaVersion")[0][0], "1");
    const auto before = db.dump();
    storage = openStorage(db.location(), 1);
    EXPECT_EQ(db.rows("SELECT Version FROM SchemaVersion")[0][0], std::to_string(kSchemaVersion));
    EXPECT_EQ(db.dump(), before);
    EXPECT_EQ(db.rows("SELECT count(*) FROM ChangeAudit")[0][0], "0");
    ASSERT_EQ(storage->applyLinkStatements({add(42, 9), drop(43, {4})}, {"ann", "::1"}).outcome,
              ApplyResult::Outcome::Applied);
    EXPECT_EQ(db.rows("SELECT Action, EmployeeID, VendorID, UserName, ClientAddress FROM "
                      "ChangeAudit ORDER BY AuditID"),
              (std::vector<std::vector<std::string>>{{"unlinked", "43", "4", "ann", "::1"},
                                                     {"linked", "42", "9", "ann", "::1"}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, Storage, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

TEST(StorageEngines, ServeTheSameDocumentForTheSameData) {
    TestDatabase sqlite(Engine::Sqlite);
    TestDatabase postgres(Engine::Postgres);
    auto a = openStorage(sqlite.location(), 1);
    auto b = openStorage(postgres.location(), 1);
    ASSERT_TRUE(a->seedDemoData());
    ASSERT_TRUE(b->seedDemoData());
    const std::vector<LinkStatement> post = {add(42, 77), add(42, 123), drop(42, {456, 900}),
                                             add(5, 77)};
    ASSERT_EQ(a->applyLinkStatements(post, {}).outcome, ApplyResult::Outcome::Applied);
    ASSERT_EQ(b->applyLinkStatements(post, {}).outcome, ApplyResult::Outcome::Applied);
    for (const auto employee : {42, 7, 314, 1001, 5, 31337}) {
        const auto document = a->loadVendorDocument(employee).body;
        EXPECT_GT(document.size(), 1000u);
        EXPECT_EQ(b->loadVendorDocument(employee).body, document) << "employee " << employee;
    }
}

// Servers starting together on a database of the first layout: one upgrades it, the other waits
// and finds the work done.
TEST(StorageUpgrade, ServersStartingTogetherOnPostgresUpgradeItOnce) {
    TestDatabase db(Engine::Postgres);
    db.execute("INSERT INTO Vendor (VendorID, VendorName) VALUES (1, 'One')");
    downgradeToFirstLayout(db);
    PgConnection gate(db.location());
    gate.execute("SELECT pg_advisory_lock(7356210944)");
    std::vector<std::thread> servers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 2; ++i)
        servers.emplace_back([&] {
            try {
                openStorage(db.location(), 1);
            } catch (const StorageError&) {
                ++failures;
            }
        });
    const auto waiting = [&] {
        const char* sql =
            "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted";
        return gate.execute(sql).integer(0, 0);
    };
    for (int i = 0; i < 3000 && waiting() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(waiting(), 2);
    gate.execute("SELECT pg_advisory_unlock(7356210944)");
    for (auto& server : servers) server.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(db.rows("SELECT Version FROM SchemaVersion")[0][0], std::to_string(kSchemaVersion));
    EXPECT_EQ(db.rows("SELECT count(*) FROM ChangeAudit")[0][0], "0");
    EXPECT_EQ(db.dump(), "V 1 One 1\n");
}

TEST(StoragePassword, NeverAppearsInADescriptionOrAnError) {
    EXPECT_EQ(redactedUri("postgresql://tavrolin:s3cr%40t@db.example:5433/links?sslmode=require"),
              "postgresql://tavrolin:***@db.example:5433/links?sslmode=require");
    EXPECT_EQ(redactedUri("postgres://db.example/links?user=t&password=pw&sslmode=require"),
              "postgres://db.example/links?user=t&password=***&sslmode=require");
    EXPECT_EQ(redactedUri("postgresql://u@host/db"), "postgresql://u@host/db");
    EXPECT_TRUE(isPostgresUri("postgres://x") && isPostgresUri("postgresql:///db"));
    EXPECT_FALSE(isPostgresUri("tavrolin.db") || isPostgresUri(":memory:"));

    // libpq echoes a malformed token of the URI, here the password itself.
    for (const std::string uri :
         {"postgresql://user:Xyzzy%zzSecret@/nodb?host=/nonexistent",
          "postgresql:///nodb?host=/nonexistent&password=Xyzzy%zzSecret",
          "postgresql://user:XyzzySecret@/nodb?host=/nonexistent&bogus=1"}) {
        try {
            openStorage(uri, 1);
            FAIL() << "connected to " << uri;
        } catch (const StorageError& error) {
            const std::string message = error.what();
            EXPECT_THAT(message, Not(HasSubstr("Xyzzy")));
            EXPECT_THAT(message, Not(HasSubstr("Secret")));
            EXPECT_THAT(message, HasSubstr("cannot connect"));
        }
    }
}
