#pragma once
// How the kit's objects name and hold their delegates and data sources: one rule for every view, control and
// sheet of the kit (and for screens that offer delegates of their own).
//
// - A delegate protocol is an interface with virtual functions; an optional call has a default that does
//   nothing or answers "not handled". "Answers the selector" is "overrides the call".
// - The object holds its delegate weakly (as the platform's delegates are not retained):
//       void setDelegate(const std::shared_ptr<Protocol>& d);
//       std::shared_ptr<Protocol> delegate() const;      // null once the delegate is gone
//   and a data source the same way (`setDataSource` / `dataSource()`). Nothing else holds it for the object:
//   whoever made the delegate keeps it alive (a screen is kept by its parent, a helper object by its screen).
// - The getter is always `delegate()`. A subclass whose protocol extends its base's (a table view's or text
//   view's delegate is also a scroll-view delegate; a web view's delegate has the scroll calls) takes and
//   returns the extended protocol under the same names, hiding the base's, and installs the same object as
//   the base's delegate.
// - A screen sets itself with `sharedAs<Protocol>()` (views and view controllers both have it), never with a
//   raw pointer, so the object sees the delegate go away:
//       class ArticleList : public ViewController, public TableViewDataSource, public TableViewDelegate { ... };
//       void ArticleList::viewDidLoad()
//       {
//           m_table->setDataSource(sharedAs<TableViewDataSource>());
//           m_table->setDelegate(sharedAs<TableViewDelegate>());
//       }
// - Where the platform offers a block in place of a delegate, the object has a `std::function` member as well
//   (an alert's and action sheet's `handler`, an attributed label's `linkTapped`); it runs after the
//   delegate's call of the same moment.
// - Every delegate call passes the calling object as a raw pointer first (valid for the call only).
