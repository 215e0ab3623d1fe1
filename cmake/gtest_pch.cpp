// The owner of the test programs' precompiled GoogleTest header; its main is GoogleTest's.
