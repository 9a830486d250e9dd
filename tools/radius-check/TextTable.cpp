/*
 * Collects column headers, their alignments and rows of cells, then prints padded lines. Columns
 * must be added before rows, because AddRow pads or cuts each row to the column count at that
 * moment; Print then sizes each column to its widest cell as shown.
 */
#include "TextTable.h"

#include "DisplayText.h"

#include <algorithm>

namespace radiuscheck
{
namespace
{
/// Widest cell shown whole, in bytes.
constexpr std::size_t MaxCellBytes = 64;

/// Width as shown: UTF-8 continuation bytes take no column.
std::size_t ShownWidth(const std::string& Text)
{
    // Counts every byte that is not of the form 10xxxxxx, so "é", two bytes, takes one column.
    return static_cast<std::size_t>(
        std::count_if(Text.begin(), Text.end(), [](char C) { return (static_cast<unsigned char>(C) & 0xC0) != 0x80; }));
}
} // namespace

void TextTable::AddColumn(std::string Header, EAlign Align)
{
    m_headers.push_back(std::move(Header));
    m_aligns.push_back(Align);
}

void TextTable::AddRow(std::vector<std::string> Cells)
{
    // Extra cells are dropped and missing ones become empty, so every row matches the columns
    // added so far.
    Cells.resize(m_headers.size());
    for (std::string& Cell : Cells)
    {
        Cell = Shortened(Cell, MaxCellBytes); // names from a world file: no escapes, no line breaks
    }
    m_rows.push_back(std::move(Cells));
}

void TextTable::Print(std::ostream& Out, const std::string& Indent) const
{
    std::vector<std::size_t> Widths;
    for (const std::string& Header : m_headers)
    {
        Widths.push_back(ShownWidth(Header));
    }
    for (const auto& Row : m_rows)
    {
        for (std::size_t Column = 0; Column < Row.size(); ++Column)
        {
            Widths[Column] = std::max(Widths[Column], ShownWidth(Row[Column]));
        }
    }
    const auto PrintLine = [&](const std::vector<std::string>& Cells) {
        std::string Line = Indent;
        for (std::size_t Column = 0; Column < Cells.size(); ++Column)
        {
            // Never negative, because Widths holds each column's widest shown cell.
            const std::string Padding(Widths[Column] - ShownWidth(Cells[Column]), ' ');
            const bool bLast = Column + 1 == Cells.size();
            Line += Column == 0 ? "" : "  ";
            // A left-aligned last column gets no padding, so lines carry no trailing blanks.
            Line +=
                m_aligns[Column] == EAlign::Right ? Padding + Cells[Column] : Cells[Column] + (bLast ? "" : Padding);
        }
        Out << Line << '\n';
    };
    PrintLine(m_headers);
    for (const auto& Row : m_rows)
    {
        PrintLine(Row);
    }
}
} // namespace radiuscheck
