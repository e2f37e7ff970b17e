#pragma once
// Main thread only, as the tables that ask it.

// What the variable-height tables need of a cell: its height at its current width.
class STWVariableHeightTableCell {
public:
    virtual ~STWVariableHeightTableCell() = default;
    virtual double rowHeight() = 0;
};
