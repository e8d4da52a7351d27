// The command object on both engines: values that would break a statement
// they were pasted into go in bound and come back whole.
#include "ado/command.h"
#include "tests/common/kelmdb.h"
#include "tests/platform/ado/errorof.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace ado;
using kelm::test::Engine;
using kelm::test::ErrorOf;
using kelm::test::KelmDatabase;

namespace {

class AdoCommand : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::PostgreSQL)
            KELM_REQUIRE_PG();
        db = std::make_unique<KelmDatabase>(GetParam(), "adocommand");
        cn = db->Open();
        cn->Execute("CREATE TABLE Bound (k INTEGER, s SMALLINT, n INTEGER, b BIGINT, t VARCHAR(200))");
    }
    std::unique_ptr<KelmDatabase> db;
    _ConnectionPtr cn;
};

struct Row {
    short s;
    int n;
    long long b;
    const char* t;
};

const Row kRows[] = {
    {0, 0, 0, "O'Brien"},
    {-32768, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::min(), "'); DROP TABLE Bound; --"},
    {32767, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max(), "C:\\path\\\\name\\'"},
    {-1, -1, -1, "Счёт «№ 5» для ООО \"Ромашка\""},
    {1, 1, 1, ""},
};

TEST_P(AdoCommand, ValuesGoInBoundAndComeBackWhole)
{
    for (std::size_t k = 0; k < std::size(kRows); ++k) {
        const Row& row = kRows[k];
        _CommandPtr command;
        ASSERT_EQ(command.CreateInstance("ADODB.Command"), S_OK);
        command->PutRefActiveConnection(cn);
        command->PutCommandText("INSERT INTO Bound (k, s, n, b, t) VALUES (?, ?, ?, ?, ?)");
        ParametersPtr parameters = command->GetParameters();
        parameters->Append(command->CreateParameter("k", adInteger, adParamInput, 4, static_cast<int>(k)));
        parameters->Append(command->CreateParameter("s", adSmallInt, adParamInput, 2, row.s));
        parameters->Append(command->CreateParameter("n", adInteger, adParamInput, 4, row.n));
        parameters->Append(command->CreateParameter("b", adBigInt, adParamInput, 8, row.b));
        parameters->Append(command->CreateParameter("t", adVarWChar, adParamInput, 200, row.t));
        std::int64_t affected = 0;
        command->Execute(&affected);
        EXPECT_EQ(affected, 1) << k;
    }
    // A row of NULLs, through the stores' short form.
    EXPECT_EQ(ExecuteBound(cn, "INSERT INTO Bound (k, s, n, b, t) VALUES (?, ?, ?, ?, ?)",
                           {99, _variant_t::Null(), _variant_t::Null(), _variant_t::Null(), _variant_t::Null()}),
              1);

    // Every row is found by its own text and holds what went in.
    for (std::size_t k = 0; k < std::size(kRows); ++k) {
        const Row& row = kRows[k];
        _RecordsetPtr rs = OpenReader(cn, "SELECT k, s, n, b, t FROM Bound WHERE t = ?", {std::string(row.t)});
        ASSERT_FALSE(rs->IsEOF()) << row.t;
        EXPECT_EQ(rs->GetCollect("k").ToLong(), static_cast<int>(k));
        EXPECT_EQ(rs->GetCollect("s").ToShort(), row.s);
        EXPECT_EQ(rs->GetCollect("n").ToLong(), row.n);
        EXPECT_EQ(rs->GetCollect("b").ToInt64(), row.b);
        EXPECT_EQ(rs->GetCollect("t").ToString(), row.t);
        rs->MoveNext();
        EXPECT_TRUE(rs->IsEOF()) << row.t;
    }
    _RecordsetPtr nulls = OpenReader(cn, "SELECT s, n, b, t FROM Bound WHERE k = ?", {99});
    ASSERT_FALSE(nulls->IsEOF());
    for (const char* column : {"s", "n", "b", "t"})
        EXPECT_EQ(nulls->GetCollect(column).vt, VT_NULL) << column;
    nulls->Close();
    EXPECT_EQ(OpenReader(cn, "SELECT count(*) FROM Bound", {})->GetCollect(0L).ToLong(),
              static_cast<int>(std::size(kRows)) + 1);
}

TEST_P(AdoCommand, RefusesWhatCannotBeBound)
{
    _CommandPtr command;
    ASSERT_EQ(command.CreateInstance("ADODB.Command"), S_OK);
    // A value out of its type's range, or no number, is refused before anything runs.
    EXPECT_EQ(ErrorOf([&] { command->CreateParameter("s", adSmallInt, adParamInput, 2, 32768); }), DISP_E_OVERFLOW);
    EXPECT_EQ(ErrorOf([&] { command->CreateParameter("n", adInteger, adParamInput, 4, 1LL << 31); }), DISP_E_OVERFLOW);
    EXPECT_EQ(ErrorOf([&] { command->CreateParameter("n", adInteger, adParamInput, 4, "12a"); }),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(ErrorOf([&] { command->CreateParameter("n", adInteger, static_cast<ParameterDirectionEnum>(2), 4, 1); }),
              AdoError(3001));
    EXPECT_EQ(ErrorOf([&] { command->GetParameters()->GetItem(0); }), AdoError(3265));
    // Without an open connection nothing runs.
    command->PutCommandText("INSERT INTO Bound (k) VALUES (1)");
    EXPECT_EQ(ErrorOf([&] { command->Execute(); }), AdoError(3709));
    cn->Close();
    command->PutRefActiveConnection(cn);
    EXPECT_EQ(ErrorOf([&] { command->Execute(); }), AdoError(3709));
}

INSTANTIATE_TEST_SUITE_P(Engines, AdoCommand, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL"; });

} // namespace
