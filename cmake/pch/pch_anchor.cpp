// The one source of the shared precompiled-header target; the header itself is its product.
