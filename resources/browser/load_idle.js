// Waits for the page's load event (at once when the document is already
// complete), then a settling time for requests the page makes after it.
// Called with the settling time in milliseconds.
(settleMillis) =>
  new Promise((resolve) => {
    if (document.readyState === 'complete') {
      resolve();
    } else {
      window.addEventListener('load', () => resolve(), { once: true });
    }
  }).then(() => new Promise((resolve) => setTimeout(resolve, settleMillis)))
