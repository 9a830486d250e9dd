#pragma once
// A plain text table: a header row and data rows, each column left- or right-aligned to its widest
// cell, two blanks between columns.

#include <ostream>
#include <string>
#include <vector>

namespace radiuscheck
{
class TextTable
{
public:
    enum class EAlign
    {
        Left,
        Right
    };

    void AddColumn(std::string Header, EAlign Align);
    /// One cell per column.
    void AddRow(std::vector<std::string> Cells);
    /// Writes the table, each line starting with Indent.
    void Print(std::ostream& Out, const std::string& Indent = "") const;

private:
    std::vector<std::string> m_headers;
    std::vector<EAlign> m_aligns;
    std::vector<std::vector<std::string>> m_rows;
};
} // namespace radiuscheck
