// The rendered document's root element, whose HTML is then read with its
// shadow roots; null when the document has none.
document.documentElement
