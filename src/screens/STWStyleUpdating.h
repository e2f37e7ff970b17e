#pragma once
// A view that restyles itself for the current reading theme when asked: the rows that hold such views (the
// two-button row) pass their own restyle on to them. Main thread only.
class STWStyleUpdating {
public:
    virtual ~STWStyleUpdating() = default;
    virtual void updateStyle() = 0;
};
