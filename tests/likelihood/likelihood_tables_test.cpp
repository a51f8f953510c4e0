// Guards against a slip in the built-in likelihood tables: each table's support,
// peak, tail and total, which a dropped, doubled or shifted value would disturb.
#include "likelihood/likelihood_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace tonarium {
namespace {

struct TableCase {
    const char* name;
    const LikelihoodTable& table;
    std::size_t first_positive;
    std::size_t last_positive;
    double largest;
    std::size_t largest_index;
    // The MPEG tables end in a constant tail; first_tail == 200 means none.
    std::size_t first_tail;
    double tail_value;
};

const TableCase table_cases[] = {
    {"stage 0 CDDA", cdda_likelihood_tables[0], 0, 131, 1.42624, 54, 200, 0.0},
    {"stage 0 MPEG", mpeg_likelihood_tables[0], 66, 199, 12.0945, 135, 149, 0.0186355},
    {"stage 1 CDDA", cdda_likelihood_tables[1], 0, 110, 2.01156, 68, 200, 0.0},
    {"stage 1 MPEG", mpeg_likelihood_tables[1], 87, 199, 3.79852, 118, 157, 0.0177501},
};

TEST(LikelihoodTables, PositiveExactlyOnTheirSupport)
{
    for (const TableCase& c : table_cases) {
        for (std::size_t i = 0; i < c.table.values.size(); ++i) {
            const double value = c.table.values[i];
            if (i >= c.first_positive && i <= c.last_positive)
                EXPECT_GT(value, 0.0) << c.name << ", index " << i;
            else
                EXPECT_EQ(value, 0.0) << c.name << ", index " << i;
        }
    }
}

TEST(LikelihoodTables, PeakWhereTrained)
{
    for (const TableCase& c : table_cases) {
        const auto& values = c.table.values;
        const auto peak = std::max_element(values.begin(), values.end());
        EXPECT_EQ(*peak, c.largest) << c.name;
        EXPECT_EQ(static_cast<std::size_t>(std::distance(values.begin(), peak)), c.largest_index)
            << c.name;
    }
}

TEST(LikelihoodTables, MpegTablesEndInTheirConstantTail)
{
    for (const TableCase& c : table_cases) {
        if (c.first_tail == 200)
            continue;
        EXPECT_NE(c.table.values[c.first_tail - 1], c.tail_value)
            << c.name << ": tail starts early";
        for (std::size_t i = c.first_tail; i < c.table.values.size(); ++i)
            EXPECT_EQ(c.table.values[i], c.tail_value) << c.name << ", index " << i;
    }
}

TEST(LikelihoodTables, EachTableIsADensityOfAboutOneHundredPercent)
{
    for (const TableCase& c : table_cases) {
        double sum = 0.0;
        for (double value : c.table.values)
            sum += value;
        EXPECT_GE(sum, 99.4) << c.name;
        EXPECT_LE(sum, 101.0) << c.name;
    }
}

TEST(LikelihoodTables, EveryBinHasEvidenceForSomeClass)
{
    // classify_stage divides by the sum of the two densities of a bin.
    for (std::size_t stage = 0; stage < 2; ++stage) {
        for (std::size_t i = 0; i < 200; ++i) {
            EXPECT_GT(
                cdda_likelihood_tables[stage].values[i] + mpeg_likelihood_tables[stage].values[i],
                0.0)
                << "stage " << stage << ", index " << i;
        }
    }
}

}  // namespace
}  // namespace tonarium
