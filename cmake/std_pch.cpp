// The translation unit that builds the shared precompiled standard headers.
