// The settings that the page's address carries.

pageModules.define('link', () => {
  'use strict';
  return {parameters: new URLSearchParams(window.location.search)};
});
