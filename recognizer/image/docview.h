// What the document objects ask of the view that shows a document: the
// application's document view implements it; without a view the objects
// pass none and the model works the same.
#pragma once

class kwDocObj;

class kwDocView {
 public:
  virtual ~kwDocView() = default;
  // Repaints the part of the view the object covers.
  virtual void InvalidateObject(kwDocObj* object) = 0;
  // Repaints the whole view.
  virtual void InvalidateAll() = 0;
  // The view's mode shows every word as text, whatever its suspect tests say.
  virtual bool ShowsWordsAsText() const = 0;
};
