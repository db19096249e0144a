/* A resource-only module for the balloon's tests. */
int uikit_trans_partial_marker;
