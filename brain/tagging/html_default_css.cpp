// The default style sheet of HTML exports: body and headings one declaration per line, every other rule on
// one line, and the print rules inside one @media block.
#include "brain/tagging/html_exporter.h"

namespace pelmar::brain::tagging {

// The class names here are a contract with the HTML renderers: box_class() supplies the names of
// the boxes, render_footnote() writes footnote, and render_body() writes the data-section values.
// Renaming one side alone leaves the elements unstyled. Table cells also carry inline styles from
// render_table(), which win over the th and td rules, so their padding is 4px 6px and not the 6px
// 10px given here.
QString HtmlExporter::default_css() {
    // The raw string ends at its css delimiter, so quotes and brackets in the rules need no
    // escaping. Heading margins are in em of the heading's own size: an h1 is 2 x 16px = 32px, so
    // its top margin is 1.5 x 32px = 48px. In print, h1:first-of-type outranks plain h1 and spares
    // the first h1 among its siblings the page break; with wrapped sections that holds within each
    // section.
    return QStringLiteral(R"css(
body {
  font-family: Georgia, "Times New Roman", serif;
  line-height: 1.6;
  max-width: 750px;
  margin: 2em auto;
  padding: 0 1em;
  color: #222;
  font-size: 16px;
}
h1, h2, h3, h4, h5, h6 {
  font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", "Helvetica Neue", Arial, sans-serif;
  color: #111;
  line-height: 1.25;
  margin: 1.5em 0 0.5em;
  font-weight: 600;
}
h1 { font-size: 2em; border-bottom: 2px solid #333; padding-bottom: 0.3em; }
h2 { font-size: 1.6em; }
h3 { font-size: 1.35em; }
h4 { font-size: 1.15em; }
h5 { font-size: 1em; }
h6 { font-size: 0.9em; color: #555; }
p { margin: 0.7em 0; orphans: 2; widows: 2; }
.callout { margin: 1em 0; padding: 12px; border-radius: 4px; page-break-inside: avoid; }
.callout p:first-child { margin-top: 0; }
.callout p:last-child { margin-bottom: 0; }
.note { background: #FFF9E6; border-left: 4px solid #F5B800; }
.warning { background: #FFEBEE; border-left: 4px solid #D32F2F; }
.tip { background: #E8F5E9; border-left: 4px solid #388E3C; }
.example { background: #EEF5FB; border-left: 4px solid #1976D2; }
.sidebar { background: #F5F5F5; border-left: 4px solid #555; font-size: 0.92em; }
table { border-collapse: collapse; width: 100%; margin: 1em 0; font-size: 0.95em; }
th, td { border: 1px solid #ddd; padding: 6px 10px; text-align: left; vertical-align: top; }
th { background: #f5f5f5; font-weight: bold; }
tr:nth-child(even) td { background: #fafafa; }
figure { margin: 1.5em 0; text-align: center; page-break-inside: avoid; }
figure img { max-width: 100%; height: auto; }
figcaption { font-size: 0.9em; color: #555; margin-top: 0.5em; font-style: italic; }
pre, code { font-family: "Courier New", Consolas, "SF Mono", monospace; background: #f5f5f5; color: #222; }
pre { padding: 1em; border-radius: 4px; overflow-x: auto; line-height: 1.4; }
code { padding: 2px 4px; border-radius: 3px; font-size: 0.9em; }
sup, sub { font-size: 0.75em; line-height: 0; position: relative; vertical-align: baseline; }
sup { top: -0.5em; }
sub { bottom: -0.25em; }
.footnote { font-size: 0.85em; color: #555; border-top: 1px solid #ddd; margin-top: 1em; padding-top: 0.5em; }
ul, ol { margin: 0.7em 0; padding-left: 2em; }
li { margin: 0.3em 0; }
section[data-section="front"] { margin-bottom: 3em; }
section[data-section="body"] { margin-bottom: 3em; }
section[data-section="back"] { margin-top: 4em; }
@media print {
  body { max-width: none; margin: 0; }
  .callout { border: 1px solid #ccc; }
  h1 { page-break-before: always; }
  h1:first-of-type { page-break-before: avoid; }
}
)css");
}

}  // namespace pelmar::brain::tagging
