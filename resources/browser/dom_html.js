// The rendered document's HTML, or null when there is none yet.
(() => {
  const root = document.documentElement;
  const html = root ? root.outerHTML : '';
  return html.trim() === '' ? null : html;
})()
