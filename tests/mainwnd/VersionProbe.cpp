// Nothing but a version block (VersionProbe.rc) for the about box to read.
